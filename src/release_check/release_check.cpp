// vesprin-release-check: the launcher's own reading of a release, for the
// release tool (tools/vesprin-release), so that what it publishes is judged
// by the code that will judge it on the players' machines, not by a second
// implementation.
//
//   vesprin-release-check version TEXT
//       TEXT is a semantic version, written as the launcher writes it
//       (parsed strictly and normalised back to the same text); prints its
//       three numbers, MAJOR.MINOR.PATCH (the whole version when it has no
//       pre-release or build part).
//   vesprin-release-check program PROGRAM VERSION SIGNING_KEY
//       PROGRAM, a Windows build of the launcher, names VERSION in its
//       version information (the texts and the file version numbers) and
//       carries SIGNING_KEY (Base64 of a minisign public-key file) among the
//       update keys recorded there (the build's comma-separated setting);
//       prints what else the build recorded, one "name value" line each:
//       update-endpoint, extra-ca-file and dev-fallback-dir (the last two
//       with an empty value in a player's build).
//   vesprin-release-check newer VERSION PREVIOUS_MANIFEST
//       VERSION is greater, in the launcher's version order, than the
//       version of the release manifest PREVIOUS_MANIFEST, read as the
//       launcher's quick check reads latest.json.
//   vesprin-release-check manifest MANIFEST
//       MANIFEST is a latest.json the launcher reads: its quick check's
//       reading and the full one (a staged release's rollout included),
//       for a manifest changed after its release was checked.
//   vesprin-release-check release MANIFEST INSTALLER PUBLIC_KEYS
//       MANIFEST, read as the launcher reads latest.json (both readings),
//       offers INSTALLER for windows-x86_64 with a signature that
//       verify_update accepts with PUBLIC_KEYS (one to four Base64 texts of
//       minisign public-key files, separated by commas, as the launcher
//       carries them: parse_update_keys) for the version and the format it
//       offers.
//
// Exit code 0 when the check holds; 1 with one line on standard error, the
// file concerned and what is wrong, when it does not; 2 for a wrong command
// line.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/file.hpp"
#include "release_check/version_information.hpp"
#include "updater/release/manifests.hpp"
#include "updater/release/semver.hpp"
#include "updater/release/update_check.hpp"
#include "updater/signing/minisign.hpp"
#include "updater/signing/update_keys.hpp"
#include "updater/signing/verify.hpp"

namespace vesprin {
namespace {

using updater::is_newer;
using updater::OfferedRelease;
using updater::parse_latest_manifest;
using updater::parse_release_manifest;
using updater::parse_semver;
using updater::release_for_platform;
using updater::SemVer;
using updater::UPDATE_PLATFORM_KEY;
using updater::verify_update;

Expected<SemVer> read_version(std::string_view text) {
  auto version = parse_semver(text);
  if (!version) return fail("not a semantic version: " + version.error().message);
  if (version->to_string() != text) return fail("not written as the launcher writes it: " + version->to_string());
  return version;
}

Expected<void> check_version(std::string_view text) {
  auto version = read_version(text);
  if (!version) return pass_up(version);
  std::printf("%llu.%llu.%llu\n", static_cast<unsigned long long>(version->major),
              static_cast<unsigned long long>(version->minor), static_cast<unsigned long long>(version->patch));
  return {};
}

// A minisign public key given as the launcher carries it: Base64 of the
// public-key file.
Expected<updater::minisign::PublicKey> decode_key(std::string_view text) {
  auto file = updater::minisign::decode_file_text(text);
  if (!file) return pass_up(file);
  return updater::minisign::read_public_key(*file);
}

std::string text_of(const release_check::VersionInformation& information, const std::string& name) {
  const auto found = information.texts.find(name);
  return found == information.texts.end() ? std::string() : found->second;
}

Expected<void> check_program(const std::filesystem::path& program_path, std::string_view version_text,
                             std::string_view signing_key_text) {
  const std::string program_name = program_path.string();
  auto version = read_version(version_text);
  if (!version) return fail(std::string(version_text) + ": " + version.error().message);
  auto signing_key = decode_key(signing_key_text);
  if (!signing_key) return fail("the signing key is no minisign public key: " + signing_key.error().message);
  auto bytes = read_file(program_path);
  if (!bytes) return pass_up(bytes);
  auto information = release_check::read_version_information(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  if (!information) return fail(program_name + ": " + information.error().message);

  const auto& numbers = information->file_version;
  const std::string named = text_of(*information, "ProductVersion");
  if (named != version_text || numbers[0] != version->major || numbers[1] != version->minor ||
      numbers[2] != version->patch || numbers[3] != 0) {
    const std::string found = std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." +
                              std::to_string(numbers[2]) + "." + std::to_string(numbers[3]);
    return fail(program_name + ": its version information names " + (named.empty() ? "no version" : named) +
                " (file version " + found + "), not " + std::string(version_text));
  }

  for (const char* recorded : {"UpdateEndpoint", "UpdatePublicKeys", "ExtraCaFile", "DevFallbackDir"}) {
    if (!information->texts.contains(recorded)) {
      return fail(program_name + ": its version information does not record " + recorded +
                  " (a program built before the build recorded its settings there)");
    }
    // One line each on the standard output: the build never writes a
    // control character there.
    for (const char c : information->texts.at(recorded)) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
        return fail(program_name + ": its version information records a control character in " + recorded);
      }
    }
  }
  auto keys = updater::parse_update_keys(text_of(*information, "UpdatePublicKeys"));
  if (!keys) {
    return fail(program_name +
                ": its update key setting holds no list of minisign public keys: " + keys.error().message);
  }
  std::string ids;
  bool carried = false;
  for (const auto& key : *keys) {
    ids += (ids.empty() ? "" : ", ") + updater::minisign::key_id_text(key.key_id);
    carried = carried || (key.key_id == signing_key->key_id && key.key == signing_key->key);
  }
  if (!carried) {
    return fail(program_name + ": does not carry the signing key " +
                updater::minisign::key_id_text(signing_key->key_id) + " (it carries " + ids +
                "): the players' launchers would refuse the release");
  }
  std::printf("update-endpoint %s\nextra-ca-file %s\ndev-fallback-dir %s\n",
              text_of(*information, "UpdateEndpoint").c_str(), text_of(*information, "ExtraCaFile").c_str(),
              text_of(*information, "DevFallbackDir").c_str());
  return {};
}

// The published version, as the launcher's quick check reads it.
Expected<SemVer> published_version(const std::filesystem::path& manifest_path) {
  auto body = read_file(manifest_path);
  if (!body) return pass_up(body);
  auto manifest = parse_latest_manifest(*body);
  if (!manifest) return fail(manifest_path.string() + ": " + manifest.error().message);
  auto version = parse_semver(manifest->version);
  if (!version) return fail(manifest_path.string() + ": " + version.error().message);
  return version;
}

Expected<void> check_newer(std::string_view candidate_text, const std::filesystem::path& previous_manifest) {
  auto candidate = parse_semver(candidate_text);
  if (!candidate) return fail("not a semantic version: " + candidate.error().message);
  auto previous = published_version(previous_manifest);
  if (!previous) return pass_up(previous);
  if (!is_newer(*candidate, *previous)) {
    return fail(previous_manifest.string() + ": version " + candidate->to_string() +
                " is not greater than the version published there, " + previous->to_string());
  }
  return {};
}

// Both readings of latest.json, as the launcher's two checks make them.
Expected<void> check_manifest(const std::filesystem::path& manifest_path) {
  auto body = read_file(manifest_path);
  if (!body) return pass_up(body);
  if (auto version = published_version(manifest_path); !version) return pass_up(version);
  auto manifest = parse_release_manifest(*body);
  if (!manifest) return fail(manifest_path.string() + ": " + manifest.error().message);
  if (auto version = parse_semver(manifest->version); !version) {
    return fail(manifest_path.string() + ": " + version.error().message);
  }
  return {};
}

Expected<void> check_release(const std::filesystem::path& manifest_path, const std::filesystem::path& installer_path,
                             std::string_view public_keys) {
  auto body = read_file(manifest_path);
  if (!body) return pass_up(body);
  // The quick check's reading first: a manifest it refuses never gets to
  // the second one.
  if (auto version = published_version(manifest_path); !version) return pass_up(version);
  auto manifest = parse_release_manifest(*body);
  if (!manifest) return fail(manifest_path.string() + ": " + manifest.error().message);
  auto version = parse_semver(manifest->version);
  if (!version) return fail(manifest_path.string() + ": " + version.error().message);
  auto installer = release_for_platform(*manifest, UPDATE_PLATFORM_KEY);
  if (!installer) {
    return fail(manifest_path.string() + ": the platform `" + std::string(UPDATE_PLATFORM_KEY) +
                "` was not found on the response `platforms` object");
  }
  auto bytes = read_file(installer_path);
  if (!bytes) return pass_up(bytes);
  const std::string offered_version = version->to_string();
  const auto verified =
      verify_update(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()),
                    installer->signature, public_keys, OfferedRelease{offered_version, installer->format});
  if (!verified) return fail(installer_path.string() + ": " + verified.error().message);
  return {};
}

int usage() {
  std::fputs(
      "usage: vesprin-release-check version TEXT\n"
      "       vesprin-release-check program PROGRAM VERSION SIGNING_KEY\n"
      "       vesprin-release-check newer VERSION PREVIOUS_MANIFEST\n"
      "       vesprin-release-check manifest MANIFEST\n"
      "       vesprin-release-check release MANIFEST INSTALLER PUBLIC_KEYS\n",
      stderr);
  return 2;
}

int report(const Expected<void>& result) {
  if (result) return 0;
  std::fprintf(stderr, "%s\n", result.error().message.c_str());
  return 1;
}

}  // namespace
}  // namespace vesprin

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "version") return vesprin::report(vesprin::check_version(args[1]));
  if (args.size() == 3 && args[0] == "newer") return vesprin::report(vesprin::check_newer(args[1], args[2]));
  if (args.size() == 4 && args[0] == "program") {
    return vesprin::report(vesprin::check_program(args[1], args[2], args[3]));
  }
  if (args.size() == 2 && args[0] == "manifest") return vesprin::report(vesprin::check_manifest(args[1]));
  if (args.size() == 4 && args[0] == "release") {
    return vesprin::report(vesprin::check_release(args[1], args[2], args[3]));
  }
  return vesprin::usage();
}
