#include "updater/release/update_check.hpp"

#include <utility>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "platform/machine_id.hpp"
#include "platform/paths.hpp"
#include "updater/http/url.hpp"
#include "updater/release/manifests.hpp"

namespace vesprin::updater {
namespace {

// The search resumes behind the inserted text, so a replacement that itself contains `from` is not
// expanded again. `from` must not be empty: it would match at every position and the loop would
// not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
}

// One manifest address's answer, as the facility's loop needs it.
struct ManifestAttempt {
  enum class Outcome { SendFailed, Skipped, NoContent, Manifest, Invalid } outcome;
  Error error;               // SendFailed, Invalid
  ReleaseManifest manifest;  // Manifest
  SemVer version;            // Manifest
};

// The release manifest's body: only a 2xx answer other than 204 is read.
HttpResult<std::string> fetch_manifest_body(const HttpClient& client, const std::string& url) {
  std::string body;
  auto head = client.get(
      url,
      [](const HttpResponseHead& h) -> std::optional<HttpErrorKind> {
        // Refusing 204 here, as a Status error, is what lets fetch_manifest recognise it by
        // error.status and report NoContent.
        if (h.status >= 200 && h.status <= 299 && h.status != 204) return std::nullopt;
        return HttpErrorKind::Status;
      },
      [&](std::span<const std::uint8_t> chunk) {
        body.append(chunk.begin(), chunk.end());
        return true;
      });
  if (!head) return pass_up(std::move(head));
  return body;
}

// The manifest as the facility reads it; its version may carry leading
// "v"s. A body that is not JSON at all ends the check at once.
Expected<ManifestAttempt> read_manifest(std::string_view body) {
  auto manifest = parse_release_manifest(body);
  if (!manifest) {
    if (manifest.error().kind == ReleaseManifestErrorKind::NotJson) return fail(std::move(manifest.error().message));
    // Valid JSON that does not fit a manifest becomes an attempt, not a failure, so the next
    // address still gets its turn. A version that doesn't parse is treated alike below.
    return ManifestAttempt{ManifestAttempt::Outcome::Invalid, Error{std::move(manifest.error().message)}, {}, {}};
  }
  // This view looks into manifest->version, so it must be parsed before the manifest is moved out
  // at the end. "vv1.2.3" is parsed as "1.2.3"; a text of nothing but "v"s reaches the parser
  // empty.
  std::string_view text = manifest->version;
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  auto version = parse_semver(text);
  if (!version) return ManifestAttempt{ManifestAttempt::Outcome::Invalid, std::move(version.error()), {}, {}};
  return ManifestAttempt{ManifestAttempt::Outcome::Manifest, {}, std::move(*manifest), std::move(*version)};
}

// Sorts errors into two levels: those returned as a ManifestAttempt let fetch_release try the next
// address, those passed up as a failure end the check.
Expected<ManifestAttempt> fetch_manifest(const HttpClient& client, const std::string& url) {
  auto body = fetch_manifest_body(client, url);
  if (!body) {
    const HttpError& error = body.error();
    switch (error.kind) {
      case HttpErrorKind::Builder:
      case HttpErrorKind::Request:
      case HttpErrorKind::Redirect: return ManifestAttempt{ManifestAttempt::Outcome::SendFailed, Error(error), {}, {}};
      case HttpErrorKind::Status:
        // A 404 or 500 gives Skipped and leaves no error text behind; a 204 ends the walk over the
        // addresses.
        return ManifestAttempt{
            error.status == 204 ? ManifestAttempt::Outcome::NoContent : ManifestAttempt::Outcome::Skipped, {}, {}, {}};
      case HttpErrorKind::Body:
      case HttpErrorKind::Decode:
      case HttpErrorKind::TooLarge:
      case HttpErrorKind::TooSlow: break;
    }
    return pass_up(body);  // the body could not be read
  }
  return read_manifest(*body);
}

// The facility unpacks beside the running program: its path must be known
// and have a parent folder.
Expected<void> check_extract_path(const UpdateCheckSettings& settings) {
  // The std::function must hold a target, as calling an empty one throws.
  auto executable = settings.executable_path();
  if (!executable) return pass_up(std::move(executable));
  // This looks at the path's text, not at the disk: a bare "app.exe" has no parent and is refused.
  if (!executable->has_parent_path()) return fail("Failed to determine updater package extract path.");
  return {};
}

// The release manifest from the first address that gives one; nothing when
// an address answers 204 (no update).
Expected<std::optional<ManifestAttempt>> fetch_release(const UpdateConfig& config, const SemVer& current,
                                                       const UpdateCheckSettings& settings) {
  const std::string current_text = encode_version_for_url(current.to_string());
  // A copy, so that the added header does not reach the caller's settings. An Accept header the
  // caller has set is kept.
  HttpOptions http = settings.http;
  if (!find_header(http.headers, "Accept")) http.headers.emplace_back("Accept", "application/json");

  std::optional<Error> last_error;
  for (const std::string& address : config.manifest_urls) {
    auto url = parse_url(expand_manifest_address(address, current_text));
    // An address that doesn't parse ends the check, even when later addresses are still untried.
    if (!url) return pass_up(std::move(url));
    auto client = HttpClient::make(http);
    if (!client) return pass_up(client);
    auto attempt = fetch_manifest(*client, *url);
    if (!attempt) return pass_up(std::move(attempt));
    switch (attempt->outcome) {
      case ManifestAttempt::Outcome::SendFailed:
      // A later error replaces an earlier one, but Skipped leaves it alone: if the first address
      // can't be reached and the second answers 404, the first one's error is reported.
      case ManifestAttempt::Outcome::Invalid: last_error = std::move(attempt->error); break;
      case ManifestAttempt::Outcome::Skipped: break;
      case ManifestAttempt::Outcome::NoContent: return std::optional<ManifestAttempt>{};
      case ManifestAttempt::Outcome::Manifest: return std::optional<ManifestAttempt>(std::move(*attempt));
    }
  }
  if (last_error) return std::unexpected(std::move(*last_error));
  return fail("Could not fetch a valid release JSON from the remote");
}

// The pending update of a newer release, for this platform.
Expected<std::optional<PendingUpdate>> pending_update(ManifestAttempt release, const SemVer& current,
                                                      const UpdateConfig& config) {
  auto installer = release_for_platform(release.manifest, UPDATE_PLATFORM_KEY);
  if (!installer) {
    return fail("the platform `" + std::string(UPDATE_PLATFORM_KEY) +
                "` was not found on the response `platforms` object");
  }
  // The manifest's reading let through only the formats that name a kind.
  const auto kind = parse_installer_kind(installer->format);
  if (!kind) return fail("Unkown updater format, expected one of 'nsis', 'wix', 'app' or 'appimage'");
  PendingUpdate update;
  update.version = release.version.to_string();
  update.running_version = current.to_string();
  update.installer_url = std::move(installer->url);
  update.signature = std::move(installer->signature);
  update.installer_kind = *kind;
  update.release_notes = std::move(release.manifest.notes);
  update.publication_date = std::move(release.manifest.pub_date);
  update.config = config;
  return std::optional<PendingUpdate>(std::move(update));
}

// A release without `rollout` is offered to every machine; a staged one to
// the machines whose place is below its share now.
bool offered_to_this_machine(const std::optional<Rollout>& rollout, std::string_view version,
                             const UpdateCheckSettings& settings) {
  if (!rollout) return true;
  const auto now = std::chrono::floor<std::chrono::seconds>(settings.now());
  const Expected<std::string> machine = settings.machine_id ? settings.machine_id() : fail("no machine identifier");
  return rollout_offers(*rollout, now, rollout_place(machine, version));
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
  if (!client) return pass_up(client);
  std::string body;
  auto head = client->get(
      url,
      [](const HttpResponseHead& h) -> std::optional<HttpErrorKind> {
        // Unlike fetch_manifest_body, this lets a 204 through; its empty body is then left to the
        // manifest parser.
        if (h.status >= 400 && h.status <= 599) return HttpErrorKind::Status;
        return std::nullopt;
      },
      [&](std::span<const std::uint8_t> chunk) {
        body.append(chunk.begin(), chunk.end());
        return true;
      });
  if (!head) return pass_up(head);
  // The usual body is valid UTF-8 already, and may be large: it is read as
  // it stands rather than copied.
  auto manifest = utf8::is_valid(body) ? parse_latest_manifest(body) : parse_latest_manifest(utf8::decode_lossy(body));
  if (!manifest) return pass_up(std::move(manifest));
  return parse_semver(manifest->version);
}

HttpOptions UpdateCheckSettings::default_http() {
  HttpOptions options;
  options.total_timeout = UPDATE_CHECK_TIMEOUT;
  return options;
}

std::function<Expected<std::filesystem::path>()> UpdateCheckSettings::default_executable_path() {
  return [] { return platform::executable_path(); };
}

std::function<Expected<std::string>()> UpdateCheckSettings::default_machine_id() {
  return [] { return platform::machine_id(); };
}

std::string encode_version_for_url(std::string_view version) {
  std::string out;
  for (const char c : version) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || byte > 0x7F || c == '+') {
      out += '%';
      out += text::hex_digit(byte >> 4, text::HexCase::Upper);
      out += text::hex_digit(byte, text::HexCase::Upper);
    } else {
      out += c;
    }
  }
  return out;
}

std::string expand_manifest_address(std::string_view address, std::string_view current_version) {
  std::string url(address);
  // An address that has been through a URL parser can hold its braces percent-encoded, so both
  // spellings are replaced. With version 1.2.0, "/{{target}}/{{arch}}/{{current_version}}" becomes
  // "/windows/x86_64/1.2.0".
  replace_all(url, "%7B%7Bcurrent_version%7D%7D", current_version);
  replace_all(url, "%7B%7Btarget%7D%7D", UPDATE_OS_NAME);
  replace_all(url, "%7B%7Barch%7D%7D", UPDATE_ARCH_NAME);
  replace_all(url, "{{current_version}}", current_version);
  replace_all(url, "{{target}}", UPDATE_OS_NAME);
  replace_all(url, "{{arch}}", UPDATE_ARCH_NAME);
  return url;
}

Expected<std::optional<PendingUpdate>> check_for_update(const SemVer& current, const UpdateConfig& config,
                                                        const UpdateCheckSettings& settings) {
  if (config.manifest_urls.empty()) return fail("Updater does not have any endpoints set.");
  if (auto place = check_extract_path(settings); !place) return pass_up(place);

  auto release = fetch_release(config, current, settings);
  if (!release) return pass_up(std::move(release));
  if (!*release || !is_newer((*release)->version, current)) return std::optional<PendingUpdate>{};
  const std::optional<Rollout> rollout = (*release)->manifest.rollout;
  auto update = pending_update(std::move(**release), current, config);
  if (!update || offered_to_this_machine(rollout, (*update)->version, settings)) return update;
  return std::optional<PendingUpdate>{};
}

}  // namespace vesprin::updater
