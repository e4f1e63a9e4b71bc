// The values fixed at build time. They are defined in a small library of
// their own, generated from the VESPRIN_* CMake cache variables, so that a
// program can be linked with another set (the end-to-end tests do).
#pragma once
#include <cstdint>
#include <string_view>

namespace vesprin {

extern const std::string_view CURRENT_VERSION;
// "https://{host}/vesprin-test/launcher/latest.json", the host being the
// build's UPDATE_HOST setting.
extern const std::string_view UPDATE_ENDPOINT;
// The minisign public keys an installer may be signed with: one to four,
// each the Base64 of its public-key file, separated by commas
// (updater/signing/update_keys.hpp reads them).
extern const std::string_view UPDATE_PUBLIC_KEY;
// Empty: no third candidate for launcher.local.json (the default for players).
extern const std::string_view DEV_FALLBACK_DIR;
// Empty: only the system's trust store is used for update requests.
extern const std::string_view EXTRA_CA_FILE;
// The longest bodies the update flow takes: a release manifest (each of the
// two checks) and an installer. A longer one, declared or sent, fails.
extern const std::uint64_t MAX_MANIFEST_BYTES;
extern const std::uint64_t MAX_INSTALLER_BYTES;

}  // namespace vesprin
