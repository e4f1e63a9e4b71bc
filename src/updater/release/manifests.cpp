/*
 * Turns the text of latest.json into the two records of manifests.hpp. The Decoder specialisations
 * tie JSON keys to members and to the checks above them, and json::decode_record applies them.
 * parse_release_manifest parses the body once, decodes the record from that tree, reads the staged
 * release from the same tree and then settles whether the top-level fields must stand in for
 * `platforms`. release_for_platform relies on that last step, so it belongs after a successful
 * parse.
 */
#include "updater/release/manifests.hpp"

#include "base/ascii.hpp"
#include "json/decode.hpp"
#include "updater/http/url.hpp"
#include "updater/release/pending_update.hpp"
#include "updater/release/rfc3339.hpp"

namespace vesprin::updater {
namespace {

// The refused text is quoted in the message, because the reason from check_absolute_url is passed
// on after it.
Expected<void> check_url(const std::string& url) {
  if (auto checked = check_absolute_url(url); !checked) {
    return fail("invalid URL `" + url + "`: " + checked.error().message);
  }
  return {};
}

// Stores the format in lower case, the form the update check reads the
// installer's kind from (parse_installer_kind).
Expected<void> check_format(std::string& format) {
  format = ascii::to_lower(std::move(format));
  // The lookup compares exactly, so "NSIS" passes only because it was lowered first.
  if (parse_installer_kind(format)) return {};
  return fail("Unkown updater format, expected one of 'nsis', 'wix', 'app' or 'appimage'");
}

// An absent field is valid here; whether it is needed depends on `platforms`, which
// parse_release_manifest looks at later.
Expected<void> check_optional_url(const std::optional<std::string>& url) {
  return url ? check_url(*url) : Expected<void>{};
}

// Takes the field by mutable reference, so that the lower-case spelling check_format writes ends
// up in the record.
Expected<void> check_optional_format(std::optional<std::string>& format) {
  return format ? check_format(*format) : Expected<void>{};
}

// Only validates: the parsed time is dropped and the record keeps the text as it was written.
Expected<void> check_pub_date(const std::optional<std::string>& date) {
  if (!date) return {};
  if (auto parsed = parse_rfc3339(*date); !parsed)
    return fail("invalid value for `pub_date`: " + parsed.error().message);
  return {};
}

// Accepts any value. It fills the check position in a field's description where a further
// argument, the alternative key, has to follow.
Expected<void> no_check(const auto&) { return {}; }

// The staged release of the manifest object, if it has one. The record's
// decoder skips keys it does not list, a duplicate among them too, so the
// key is looked for here.
Expected<std::optional<Rollout>> read_top_level_rollout(const json::Value& tree) {
  // The array form has no keys to search, so it counts as having no staged release.
  if (tree.kind != json::Kind::Object) return std::optional<Rollout>{};
  const json::Value* found = nullptr;
  for (const json::Member& member : tree.members) {
    if (member.key != "rollout") continue;
    // The loop runs on after the first match so that a second `rollout` is refused instead of one
    // of the two being picked silently.
    if (found != nullptr) return fail("duplicate field `rollout`");
    found = &member.value;
  }
  if (found == nullptr) return std::optional<Rollout>{};
  auto rollout = read_rollout(*found);
  if (!rollout) return pass_up(rollout);
  return std::optional<Rollout>(*rollout);
}

}  // namespace

}  // namespace vesprin::updater

// The readings of the manifests, for the JSON decoder.
namespace vesprin {

template <>
struct json::Decoder<updater::LatestManifest> {
  static json::Result<updater::LatestManifest> decode(const json::Value& value, const json::Context& context) {
    static const json::Field<updater::LatestManifest> fields[] = {
        json::field("version", &updater::LatestManifest::version)};
    return json::decode_record(value, context, "struct LatestManifest", fields);
  }
};

template <>
struct json::Decoder<updater::ReleasePlatform> {
  static json::Result<updater::ReleasePlatform> decode(const json::Value& value, const json::Context& context) {
    static const json::Field<updater::ReleasePlatform> fields[] = {
        json::field("url", &updater::ReleasePlatform::url, updater::check_url),
        json::field("signature", &updater::ReleasePlatform::signature),
        json::field("format", &updater::ReleasePlatform::format,
                    [](std::string& format) { return updater::check_format(format); }),
    };
    return json::decode_record(value, context, "struct ReleasePlatform", fields);
  }
};

template <>
struct json::Decoder<updater::ReleaseManifest> {
  static json::Result<updater::ReleaseManifest> decode(const json::Value& value, const json::Context& context) {
    // `version` may also come under the key `name`. The two format checks are lambdas that take
    // the member by mutable reference, since they rewrite it.
    static const json::Field<updater::ReleaseManifest> fields[] = {
        json::field("version", &updater::ReleaseManifest::version, updater::no_check<std::string>, "name"),
        json::field("notes", &updater::ReleaseManifest::notes),
        json::field("pub_date", &updater::ReleaseManifest::pub_date, updater::check_pub_date),
        json::field("platforms", &updater::ReleaseManifest::platforms),
        json::field("url", &updater::ReleaseManifest::url, updater::check_optional_url),
        json::field("signature", &updater::ReleaseManifest::signature),
        json::field("format", &updater::ReleaseManifest::format,
                    [](std::optional<std::string>& format) { return updater::check_optional_format(format); }),
    };
    return json::decode_record(value, context, "struct ReleaseManifest", fields);
  }
};

}  // namespace vesprin

namespace vesprin::updater {

Expected<LatestManifest> parse_latest_manifest(std::string_view text) { return json::read_as<LatestManifest>(text); }

std::expected<ReleaseManifest, ReleaseManifestError> parse_release_manifest(std::string_view body) {
  // The tree is kept for the whole function because it is read twice, once for the record and once
  // for `rollout`.
  const auto tree = json::parse(body);
  if (!tree) {
    return fail(ReleaseManifestErrorKind::NotJson, "error decoding response body");
  }
  auto manifest = json::from_value<ReleaseManifest>(*tree);
  if (!manifest) {
    return fail(ReleaseManifestErrorKind::Invalid, std::move(manifest.error().message));
  }
  // Runs after the record has decoded, so an error in a listed field is reported before one in
  // `rollout`.
  if (auto rollout = read_top_level_rollout(*tree); !rollout) {
    return fail(ReleaseManifestErrorKind::Invalid, std::move(rollout.error().message));
  } else {
    manifest->rollout = std::move(*rollout);
  }
  // An empty `platforms` object still counts as present: the top-level fields are then not
  // required, and every platform lookup finds nothing.
  if (!manifest->platforms) {
    // Without per-platform entries the top-level ones are the release.
    const char* missing = !manifest->url         ? "url"
                          : !manifest->signature ? "signature"
                          : !manifest->format    ? "format"
                                                 : nullptr;
    // Names the first gap in the order url, signature, format: with `url` and `format` given but
    // no `signature`, the message names `signature`.
    if (missing != nullptr) {
      return fail(ReleaseManifestErrorKind::Invalid,
                  std::string("the `") + missing + "` field was not set on the updater response");
    }
  }
  return std::move(*manifest);
}

std::optional<ReleasePlatform> release_for_platform(const ReleaseManifest& manifest, std::string_view platform_key) {
  if (manifest.platforms) {
    const auto entry = manifest.platforms->find(std::string(platform_key));
    // A missing key does not fall back to the top-level fields, even when they are set.
    if (entry == manifest.platforms->end()) return std::nullopt;
    return entry->second;
  }
  // Dereferences all three without a test. This holds for a manifest that parse_release_manifest
  // returned; one built by hand without `platforms` must set them itself.
  return ReleasePlatform{*manifest.url, *manifest.signature, *manifest.format};
}

}  // namespace vesprin::updater
