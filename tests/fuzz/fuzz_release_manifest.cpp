// The self-update facility's reading of the release manifest, against the
// manifest rules read independently from the same tree. Properties: "error
// decoding response body" exactly for text that is not JSON; otherwise
// accepted exactly when the rules allow (no listed key twice, `name` counted
// as `version`; `pub_date` an RFC 3339 date-time; URLs that parse; a known
// installer format in any case; every `platforms` entry valid; the top-level
// url, signature and format present when `platforms` is not); the same
// values with the format in lower case; deterministic; an accepted manifest
// written back in either form reads back equal.
#include <curl/curl.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "fuzz_support.hpp"
#include "json/json.hpp"
#include "record_model.hpp"
#include "updater/release/manifests.hpp"
#include "updater/release/rfc3339.hpp"

namespace {

using vesprin::updater::ReleaseManifest;
using vesprin::updater::ReleasePlatform;

// What libcurl's URL parser accepts; a NUL byte, which would cut the text
// short for any C interface, is never part of a URL.
bool url_parses(const std::string& url) {
  if (url.find('\0') != std::string::npos) return false;
  const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  return handle && curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
}

// The format in lower case when it is one the facility knows.
bool known_format(std::string& format) {
  for (char& c : format) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return format == "nsis" || format == "wix" || format == "app" || format == "appimage";
}

std::optional<ReleasePlatform> model_platform(const fuzz::Value& v) {
  const auto fields = fuzz::locate(v, {{"url"}, {"signature"}, {"format"}});
  if (!fields) return std::nullopt;
  ReleasePlatform out;
  if (!fuzz::required_string((*fields)[0], out.url) || !url_parses(out.url)) return std::nullopt;
  if (!fuzz::required_string((*fields)[1], out.signature)) return std::nullopt;
  if (!fuzz::required_string((*fields)[2], out.format) || !known_format(out.format)) return std::nullopt;
  return out;
}

std::optional<ReleaseManifest> model_manifest(const fuzz::Value& tree) {
  const auto fields = fuzz::locate(
      tree, {{"version", "name"}, {"notes"}, {"pub_date"}, {"platforms"}, {"url"}, {"signature"}, {"format"}});
  if (!fields) return std::nullopt;
  const auto& f = *fields;
  ReleaseManifest out;
  if (!fuzz::required_string(f[0], out.version)) return std::nullopt;
  if (!fuzz::optional_string(f[1], out.notes)) return std::nullopt;
  if (!fuzz::optional_string(f[2], out.pub_date)) return std::nullopt;
  if (out.pub_date && !vesprin::updater::parse_rfc3339(*out.pub_date)) return std::nullopt;
  if (f[3] != nullptr && f[3]->kind != fuzz::Kind::Null) {
    if (f[3]->kind != fuzz::Kind::Object) return std::nullopt;
    std::map<std::string, ReleasePlatform> platforms;
    for (const auto& member : f[3]->members) {
      auto platform = model_platform(member.value);
      if (!platform) return std::nullopt;
      platforms.insert_or_assign(member.key, std::move(*platform));
    }
    out.platforms = std::move(platforms);
  }
  if (!fuzz::optional_string(f[4], out.url) || (out.url && !url_parses(*out.url))) return std::nullopt;
  if (!fuzz::optional_string(f[5], out.signature)) return std::nullopt;
  if (!fuzz::optional_string(f[6], out.format) || (out.format && !known_format(*out.format))) return std::nullopt;
  if (!out.platforms && (!out.url || !out.signature || !out.format)) return std::nullopt;
  return out;
}

bool same_platform(const ReleasePlatform& a, const ReleasePlatform& b) {
  return a.url == b.url && a.signature == b.signature && a.format == b.format;
}

bool same_manifest(const ReleaseManifest& a, const ReleaseManifest& b) {
  if (a.version != b.version || a.notes != b.notes || a.pub_date != b.pub_date || a.url != b.url ||
      a.signature != b.signature || a.format != b.format || a.platforms.has_value() != b.platforms.has_value()) {
    return false;
  }
  if (!a.platforms) return true;
  if (a.platforms->size() != b.platforms->size()) return false;
  for (const auto& [key, platform] : *a.platforms) {
    const auto it = b.platforms->find(key);
    if (it == b.platforms->end() || !same_platform(platform, it->second)) return false;
  }
  return true;
}

std::string optional_text(const std::optional<std::string>& s) { return s ? fuzz::json_string(*s) : "null"; }

std::string write(const ReleaseManifest& m, bool as_arrays) {
  std::string platforms = "null";
  if (m.platforms) {
    platforms = "{";
    for (const auto& [key, p] : *m.platforms) {
      if (platforms.size() > 1) platforms += ',';
      platforms += fuzz::json_string(key) + ":";
      platforms += as_arrays ? "[" + fuzz::json_string(p.url) + "," + fuzz::json_string(p.signature) + "," +
                                   fuzz::json_string(p.format) + "]"
                             : "{\"format\":" + fuzz::json_string(p.format) + ",\"url\":" + fuzz::json_string(p.url) +
                                   ",\"signature\":" + fuzz::json_string(p.signature) + "}";
    }
    platforms += "}";
  }
  if (as_arrays) {
    return "[" + fuzz::json_string(m.version) + "," + optional_text(m.notes) + "," + optional_text(m.pub_date) + "," +
           platforms + "," + optional_text(m.url) + "," + optional_text(m.signature) + "," + optional_text(m.format) +
           "]";
  }
  return "{\"platforms\":" + platforms + ",\"name\":" + fuzz::json_string(m.version) +
         ",\"notes\":" + optional_text(m.notes) + ",\"pub_date\":" + optional_text(m.pub_date) +
         ",\"url\":" + optional_text(m.url) + ",\"signature\":" + optional_text(m.signature) +
         ",\"format\":" + optional_text(m.format) + ",\"channel\":[{\"url\":1}]}";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const auto manifest = vesprin::updater::parse_release_manifest(text);
  const auto again = vesprin::updater::parse_release_manifest(text);
  FUZZ_CHECK(manifest.has_value() == again.has_value());

  const auto tree = vesprin::json::parse(text);
  if (!tree) {
    FUZZ_CHECK(!manifest.has_value());
    FUZZ_CHECK(manifest.error().kind == vesprin::updater::ReleaseManifestErrorKind::NotJson);
    FUZZ_CHECK(manifest.error().message == "error decoding response body");
    return 0;
  }
  const auto expected = model_manifest(*tree);
  FUZZ_CHECK(manifest.has_value() == expected.has_value());
  if (!manifest) {
    FUZZ_CHECK(manifest.error().kind == vesprin::updater::ReleaseManifestErrorKind::Invalid);
    FUZZ_CHECK(manifest.error().kind == again.error().kind && manifest.error().message == again.error().message);
    FUZZ_CHECK(!manifest.error().message.empty());
    return 0;
  }
  FUZZ_CHECK(same_manifest(*manifest, *expected));
  FUZZ_CHECK(same_manifest(*manifest, *again));
  for (const bool as_arrays : {false, true}) {
    const auto reread = vesprin::updater::parse_release_manifest(write(*manifest, as_arrays));
    FUZZ_CHECK(reread.has_value());
    FUZZ_CHECK(same_manifest(*reread, *manifest));
  }
  return 0;
}
