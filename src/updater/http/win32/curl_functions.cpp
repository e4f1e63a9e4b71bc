#include "updater/http/curl_library.hpp"

namespace vesprin::updater {

// libcurl is linked in: its functions are there from the start.
Expected<const CurlFunctions*> curl_functions() {
  static const CurlFunctions linked = {
#define VESPRIN_CURL_LINKED(name) .name = &::curl_##name,
      VESPRIN_CURL_FUNCTIONS(VESPRIN_CURL_LINKED)
#undef VESPRIN_CURL_LINKED
  };
  return &linked;
}

}  // namespace vesprin::updater
