/*
 * Asks the configured addresses in turn for a release manifest and turns the first usable one into
 * a PendingUpdate if its version is newer than the running one. Each answer is sorted into an
 * outcome that lets the loop go on, stop with no update or stop with a manifest; an error returned
 * in place of an outcome ends the whole check. A separate, simpler path fetches just the latest
 * version from a single address.
 */
#include "updater/update_check.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

#include "build_config.hpp"
#include "json/utf8.hpp"
#include "platform/paths.hpp"
#include "updater/manifests.hpp"

namespace vesprin {
namespace {

// Goes on behind the inserted text, so a `to` that contains `from` is not expanded again. `from`
// must not be empty: it would match at every position and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
}

bool has_header(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    // The sizes are compared first because std::equal reads as many characters of `name` as `key`
    // has.
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
          // std::tolower is undefined for negative values other than EOF, which a plain char above
          // 0x7F can be; hence the casts.
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return true;
    }
  }
  return false;
}

// One manifest address's answer, as the facility's loop needs it.
struct ManifestAttempt {
  enum class Outcome { SendFailed, Skipped, NoContent, Manifest, Invalid } outcome;
  Error error;               // SendFailed, Invalid
  ReleaseManifest manifest;  // Manifest
  SemVer version;            // Manifest
};

// An unexpected result ends the whole check, while an outcome leaves the decision to the caller's
// loop. The two flags tell apart the reasons for a failed get(): no head seen, a head that the
// callback turned down, or a body that broke off.
Expected<ManifestAttempt> fetch_manifest(const HttpClient& client, const std::string& url) {
  bool got_head = false;
  bool skipped = false;  // the head ended the request before its body
  int status = 0;
  std::string body;
  auto head = client.get(
      url,
      [&](const HttpResponseHead& h) -> std::optional<Error> {
        got_head = true;
        status = h.status;
        // 204 lies within 200 to 299 but is turned down here as well, since it has no body to
        // parse; the status kept above later makes it NoContent instead of Skipped.
        if (h.status >= 200 && h.status <= 299 && h.status != 204) return std::nullopt;
        skipped = true;
        return Error{"response skipped"};
      },
      [&](std::span<const std::uint8_t> chunk) { body.append(chunk.begin(), chunk.end()); });

  ManifestAttempt attempt{};
  if (!head) {
    if (!got_head) {
      attempt.outcome = ManifestAttempt::Outcome::SendFailed;
      attempt.error = std::move(head.error());
      return attempt;
    }
    if (skipped) {
      attempt.outcome = status == 204 ? ManifestAttempt::Outcome::NoContent
                                      : ManifestAttempt::Outcome::Skipped;
      return attempt;
    }
    return std::unexpected(std::move(head.error()));  // the body could not be read
  }

  auto manifest = parse_release_manifest(body);
  if (!manifest) {
    // A body that is not JSON stops the check, whereas JSON that fails as a manifest only rules
    // out this address.
    if (manifest.error().kind == ReleaseManifestErrorKind::NotJson) {
      return fail("error decoding response body");
    }
    attempt.outcome = ManifestAttempt::Outcome::Invalid;
    attempt.error = Error{manifest.error().message};
    return attempt;
  }
  // The facility accepts a version written with leading "v"s.
  std::string_view text = manifest->version;
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  auto version = parse_semver(text);
  if (!version) {
    attempt.outcome = ManifestAttempt::Outcome::Invalid;
    attempt.error = std::move(version.error());
    return attempt;
  }
  attempt.outcome = ManifestAttempt::Outcome::Manifest;
  attempt.manifest = std::move(*manifest);
  attempt.version = std::move(*version);
  return attempt;
}

}  // namespace

HttpOptions latest_version_http_options() {
  HttpOptions options;
  options.head_timeout = CHECK_TIMEOUT;
  options.body_timeout = CHECK_TIMEOUT;
  return options;
}

Expected<SemVer> fetch_latest_version(const std::string& url, const HttpOptions& options) {
  auto client = HttpClient::make(options);
  if (!client) return std::unexpected(client.error());
  std::string body;
  auto head = client->get(
      url,
      [](const HttpResponseHead& h) -> std::optional<Error> {
        // Only 400 to 599 counts as a failure here; the body of any other status goes on to the
        // parser.
        if (h.status >= 400 && h.status <= 599) return http_status_error(h);
        return std::nullopt;
      },
      [&](std::span<const std::uint8_t> chunk) { body.append(chunk.begin(), chunk.end()); });
  if (!head) return std::unexpected(std::move(head.error()));
  // The usual body is valid UTF-8 already, and may be large: it is read as
  // it stands rather than copied.
  auto manifest = utf8::is_valid(body) ? parse_latest_manifest(body)
                                       : parse_latest_manifest(utf8::decode_lossy(body));
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  return parse_semver(manifest->version);
}

Expected<SemVer> fetch_latest_version() {
  return fetch_latest_version(std::string(UPDATE_ENDPOINT), latest_version_http_options());
}

HttpOptions UpdateCheckSettings::default_http() {
  HttpOptions options;
  options.total_timeout = UPDATE_CHECK_TIMEOUT;
  return options;
}

std::function<Expected<std::filesystem::path>()> UpdateCheckSettings::default_executable_path() {
  return [] { return platform::executable_path(); };
}

// Escapes control bytes, bytes above 0x7F and "+", and leaves the rest as it is: "1.2.0+5" becomes
// "1.2.0%2B5".
std::string encode_version_for_url(std::string_view version) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : version) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || byte > 0x7F || c == '+') {
      out += '%';
      // The high four bits pick the first digit and the low four the second: "+" is 0x2B, so
      // digits[2] and digits[11] give "2B".
      out += digits[byte >> 4];
      out += digits[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// Fills in the placeholders in both spellings, with plain braces and with braces already
// percent-encoded. The version is inserted as given, so the caller must have escaped it.
std::string expand_manifest_address(std::string_view address, std::string_view current_version) {
  std::string url(address);
  replace_all(url, "%7B%7Bcurrent_version%7D%7D", current_version);
  replace_all(url, "%7B%7Btarget%7D%7D", UPDATE_OS_NAME);
  replace_all(url, "%7B%7Barch%7D%7D", UPDATE_ARCH_NAME);
  replace_all(url, "{{current_version}}", current_version);
  replace_all(url, "{{target}}", UPDATE_OS_NAME);
  replace_all(url, "{{arch}}", UPDATE_ARCH_NAME);
  return url;
}

Expected<std::optional<PendingUpdate>> check_for_update(const SemVer& current,
                                                        const UpdateConfig& config,
                                                        const UpdateCheckSettings& settings) {
  if (config.manifest_urls.empty()) return fail("Updater does not have any endpoints set.");

  auto executable = settings.executable_path();
  if (!executable) return std::unexpected(std::move(executable.error()));
  // Checked before any request, so a launcher whose folder cannot be determined fails without
  // using the network.
  if (!executable->has_parent_path()) {
    return fail("Failed to determine updater package extract path.");
  }

  const std::string current_text = encode_version_for_url(current.to_string());
  HttpOptions http = settings.http;
  // Added only when the settings name no Accept header in any letter case, so a caller's own
  // choice stands.
  if (!has_header(http.headers, "Accept")) http.headers.emplace_back("Accept", "application/json");

  std::optional<Error> last_error;
  std::optional<ManifestAttempt> found;
  // A failed or invalid answer is remembered and the next address tried. A skipped one leaves the
  // remembered error alone: if the first address cannot be reached and the second answers 404, the
  // first one's error is returned.
  for (const std::string& address : config.manifest_urls) {
    auto url = parse_url(expand_manifest_address(address, current_text));
    if (!url) return std::unexpected(std::move(url.error()));
    auto client = HttpClient::make(http);
    if (!client) return std::unexpected(std::move(client.error()));
    auto attempt = fetch_manifest(*client, *url);
    if (!attempt) return std::unexpected(std::move(attempt.error()));
    switch (attempt->outcome) {
      case ManifestAttempt::Outcome::SendFailed:
      case ManifestAttempt::Outcome::Invalid:
        last_error = std::move(attempt->error);
        continue;
      case ManifestAttempt::Outcome::Skipped:
        continue;
      case ManifestAttempt::Outcome::NoContent:
        // Ends the check without an update, even if an earlier address failed or later ones
        // remain.
        return std::optional<PendingUpdate>{};
      case ManifestAttempt::Outcome::Manifest:
        // Earlier failures no longer matter once a manifest is found; without the reset, the test
        // after the loop would still return them.
        last_error.reset();
        found = std::move(*attempt);
        break;
    }
    // Reached only from the Manifest case, whose own break leaves just the switch; the other cases
    // continue or return.
    break;
  }
  if (last_error) return std::unexpected(std::move(*last_error));
  if (!found) return fail("Could not fetch a valid release JSON from the remote");
  // Comes before the download fields are examined, so an incomplete manifest is no error when its
  // version is not newer.
  if (!is_newer(found->version, current)) return std::optional<PendingUpdate>{};

  ReleaseManifest& manifest = found->manifest;
  PendingUpdate update;
  update.version = found->version.to_string();
  update.running_version = current.to_string();
  // A platforms object takes precedence: if it lacks this platform's key the check fails, even
  // when the top-level fields are set.
  if (manifest.platforms) {
    const auto entry = manifest.platforms->find(std::string(UPDATE_PLATFORM_KEY));
    if (entry == manifest.platforms->end()) {
      return fail("the platform `" + std::string(UPDATE_PLATFORM_KEY) +
                  "` was not found on the response `platforms` object");
    }
    update.installer_url = entry->second.url;
    update.signature = entry->second.signature;
    update.installer_kind = entry->second.format;
  } else {
    // The first unset field, in the order url, signature, format, is the one named in the error.
    // After the loop all three can be dereferenced.
    for (const auto& [field, value] : {std::pair{"url", &manifest.url},
                                       std::pair{"signature", &manifest.signature},
                                       std::pair{"format", &manifest.format}}) {
      if (!*value) {
        return fail(std::string("the `") + field + "` field was not set on the updater response");
      }
    }
    update.installer_url = *manifest.url;
    update.signature = *manifest.signature;
    update.installer_kind = *manifest.format;
  }
  update.release_notes = std::move(manifest.notes);
  update.publication_date = std::move(manifest.pub_date);
  update.config = config;
  return std::optional<PendingUpdate>(std::move(update));
}

}  // namespace vesprin
