#include <dlfcn.h>

#include <string>

#include "updater/http/curl_library.hpp"

namespace vesprin::updater {
namespace {

// libcurl's ABI name, the same since 2006 (libcurl 7.16).
constexpr const char* LIBRARY_NAME = "libcurl.so.4";

Expected<CurlFunctions> load_curl() {
  // Kept for the life of the process (see curl_library.hpp), its own
  // symbols apart from the program's.
  void* library = dlopen(LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library == nullptr) {
    const char* reason = dlerror();
    return fail(std::string("libcurl could not be loaded: ") + (reason != nullptr ? reason : LIBRARY_NAME));
  }
  CurlFunctions functions;
  std::string missing;
#define VESPRIN_CURL_LOOK_UP(name)                                                            \
  functions.name = reinterpret_cast<decltype(functions.name)>(dlsym(library, "curl_" #name)); \
  if (functions.name == nullptr && missing.empty()) missing = "curl_" #name;
  VESPRIN_CURL_FUNCTIONS(VESPRIN_CURL_LOOK_UP)
#undef VESPRIN_CURL_LOOK_UP
  if (!missing.empty()) return fail(std::string(LIBRARY_NAME) + " has no " + missing);
  return functions;
}

}  // namespace

Expected<const CurlFunctions*> curl_functions() {
  static const Expected<CurlFunctions> loaded = load_curl();
  if (!loaded) return std::unexpected(loaded.error());
  return &*loaded;
}

}  // namespace vesprin::updater
