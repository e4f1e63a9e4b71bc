// The libcurl handles of the HTTP client, each owned by a unique_ptr whose
// deleter frees it with the library's own function.
#pragma once
#include <memory>

#include "updater/http/curl_library.hpp"

namespace vesprin::updater {

struct EasyDeleter {
  const CurlFunctions* curl = nullptr;
  void operator()(CURL* easy) const { curl->easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct MultiDeleter {
  const CurlFunctions* curl = nullptr;
  void operator()(CURLM* multi) const { curl->multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

struct SlistDeleter {
  const CurlFunctions* curl = nullptr;
  void operator()(curl_slist* list) const { curl->slist_free_all(list); }
};
using SlistHandle = std::unique_ptr<curl_slist, SlistDeleter>;

struct UrlDeleter {
  const CurlFunctions* curl = nullptr;
  void operator()(CURLU* url) const { curl->url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

}  // namespace vesprin::updater
