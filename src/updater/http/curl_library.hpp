// libcurl as this layer reaches it: the functions it calls, through one
// table, and libcurl's global set-up, held while it is in use.
//
// The launcher needs libcurl for its update check alone, so neither its
// loading nor its set-up is paid for at start:
// - on Linux the library is loaded at run time by its first user (the
//   update thread), with its dependencies, among them the whole TLS stack:
//   linked into the program they were loaded and relocated before the
//   window's first frame. It is never unloaded: a name lookup that a
//   request left running (CURLOPT_QUICK_EXIT) still runs libcurl's code;
// - on Windows libcurl is linked in; the DLLs of its TLS certificate work
//   are loaded when first called (cmake/windows_deps.cmake);
// - on both, libcurl's global set-up (on Windows it loads the security
//   DLLs of Schannel, which under Wine bring a TLS library of their own) is
//   made when the first client is made and undone when the last one is
//   gone, so that it is not kept while the launcher rests.
#pragma once
#include <curl/curl.h>

#include <memory>

#include "base/error.hpp"

namespace vesprin::updater {

// The libcurl functions the HTTP layer calls, by their names without
// "curl_".
// clang-format off
#define VESPRIN_CURL_FUNCTIONS(X) \
  X(global_init) X(global_cleanup) \
  X(easy_init) X(easy_setopt) X(easy_getinfo) X(easy_cleanup) \
  X(multi_init) X(multi_add_handle) X(multi_remove_handle) X(multi_perform) X(multi_poll) \
  X(multi_info_read) X(multi_cleanup) \
  X(slist_append) X(slist_free_all) \
  X(url) X(url_set) X(url_get) X(url_cleanup) X(url_strerror) X(free)
// clang-format on

struct CurlFunctions {
#define VESPRIN_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
  VESPRIN_CURL_FUNCTIONS(VESPRIN_CURL_MEMBER)
#undef VESPRIN_CURL_MEMBER
};

// libcurl's functions, without its global set-up: enough for its URL
// parser. Loaded by the first call (Linux) and kept; fails, with the
// loader's message, when the library cannot be loaded or lacks one of them.
[[nodiscard]] Expected<const CurlFunctions*> curl_functions();

// libcurl's functions with its global set-up made, for as long as one of
// these lives; the last one gone, the set-up is undone (curl_global_cleanup).
using CurlInUse = std::shared_ptr<const CurlFunctions>;
[[nodiscard]] Expected<CurlInUse> use_curl();

}  // namespace vesprin::updater
