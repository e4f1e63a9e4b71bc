// The self-update facility's reading of the release manifest, against the
// manifest rules read independently from the same tree. Properties: "error
// decoding response body" exactly for text that is not JSON; otherwise
// accepted exactly when the rules allow (no listed key twice, `name` counted
// as `version`; `pub_date` an RFC 3339 date-time; URLs that parse; a known
// installer format in any case; every `platforms` entry valid; the top-level
// url, signature and format present when `platforms` is not; in the object
// form at most one `rollout`, an object of `percent` 0 to 100 and optional
// `start` (RFC 3339) and `hours` (1 and up, only with `start`), no other
// key); the same values with the format in lower case; deterministic; an
// accepted manifest written back in either form reads back equal (the
// array form without its rollout).
#include <curl/curl.h>

#include <chrono>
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

using vesprin::updater::Rollout;

// The object form's `rollout`, when it follows the rules; an outer nothing
// when it does not, an inner one when there is none.
std::optional<std::optional<Rollout>> model_rollout(const fuzz::Value& tree) {
  if (tree.kind != fuzz::Kind::Object) return std::optional<Rollout>{};
  const fuzz::Value* given = nullptr;
  for (const auto& member : tree.members) {
    if (member.key != "rollout") continue;
    if (given != nullptr) return std::nullopt;
    given = &member.value;
  }
  if (given == nullptr) return std::optional<Rollout>{};
  if (given->kind != fuzz::Kind::Object) return std::nullopt;
  for (const auto& member : given->members) {
    if (member.key != "percent" && member.key != "start" && member.key != "hours") return std::nullopt;
  }
  const auto fields = fuzz::locate(*given, {{"percent"}, {"start"}, {"hours"}});
  if (!fields) return std::nullopt;
  const auto& f = *fields;
  Rollout out;
  if (!fuzz::required_u32(f[0], out.percent) || out.percent > 100) return std::nullopt;
  if (f[1] != nullptr) {
    if (f[1]->kind != fuzz::Kind::String) return std::nullopt;
    const auto start = vesprin::updater::parse_rfc3339(f[1]->text);
    if (!start) return std::nullopt;
    out.start = vesprin::updater::to_sys_seconds(*start);
  }
  if (f[2] != nullptr) {
    std::uint32_t hours = 0;
    if (!fuzz::required_u32(f[2], hours) || hours == 0 || f[1] == nullptr) return std::nullopt;
    out.hours = hours;
  }
  return std::optional<Rollout>(out);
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
  const auto rollout = model_rollout(tree);
  if (!rollout) return std::nullopt;
  out.rollout = *rollout;
  return out;
}

bool same_platform(const ReleasePlatform& a, const ReleasePlatform& b) {
  return a.url == b.url && a.signature == b.signature && a.format == b.format;
}

bool same_manifest(const ReleaseManifest& a, const ReleaseManifest& b, bool with_rollout = true) {
  if (a.version != b.version || a.notes != b.notes || a.pub_date != b.pub_date || a.url != b.url ||
      a.signature != b.signature || a.format != b.format || a.platforms.has_value() != b.platforms.has_value() ||
      (with_rollout && a.rollout != b.rollout)) {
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

std::string two_digits(unsigned n) {
  return std::string{static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

// A UTC date-time of years 0 to 9999, as RFC 3339 writes it.
std::string rfc3339(std::chrono::sys_seconds t) {
  const auto day = std::chrono::floor<std::chrono::days>(t);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss time{t - day};
  const int year = static_cast<int>(date.year());
  return two_digits(static_cast<unsigned>(year / 100)) + two_digits(static_cast<unsigned>(year % 100)) + "-" +
         two_digits(static_cast<unsigned>(date.month())) + "-" + two_digits(static_cast<unsigned>(date.day())) + "T" +
         two_digits(static_cast<unsigned>(time.hours().count())) + ":" +
         two_digits(static_cast<unsigned>(time.minutes().count())) + ":" +
         two_digits(static_cast<unsigned>(time.seconds().count())) + "Z";
}

// Whether the rollout's start is a UTC time of the years 0 to 9999, which
// rfc3339() writes; a start given with an offset may lie just outside.
bool writable(const std::optional<Rollout>& r) {
  using namespace std::chrono;
  if (!r || !r->start) return true;
  return *r->start >= sys_days{year{0} / 1 / 1} && *r->start < sys_days{year{10000} / 1 / 1};
}

std::string rollout_member(const std::optional<Rollout>& r) {
  if (!r || !writable(r)) return "";
  std::string text = ",\"rollout\":{\"percent\":" + std::to_string(r->percent);
  if (r->start) text += ",\"start\":\"" + rfc3339(*r->start) + "\"";
  if (r->hours) text += ",\"hours\":" + std::to_string(*r->hours);
  return text + "}";
}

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
         ",\"format\":" + optional_text(m.format) + rollout_member(m.rollout) + ",\"channel\":[{\"url\":1}]}";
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
    const bool with_rollout = !as_arrays && writable(manifest->rollout);
    FUZZ_CHECK(same_manifest(*reread, *manifest, with_rollout));
    if (!with_rollout) FUZZ_CHECK(!reread->rollout);
  }
  return 0;
}
