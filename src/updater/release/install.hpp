// Hands a verified installer over to Windows: writes it to a new file in the
// user's temporary folder, starts it through PowerShell and ends the
// launcher so that the installer can replace it.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "updater/release/pending_update.hpp"

namespace vesprin::updater {

// Only ever called with bytes that verify_update has accepted.
//
// "nsis" installers are saved as ".tmp" + six random characters (A-Z a-z
// 0-9) + ".exe" and started through PowerShell's Start-Process; "wix"
// packages as ".msi" and run by the Windows Installer through PowerShell,
// which waits for it and then starts the launcher again (if PowerShell
// cannot be started, the Windows Installer is started directly), in the
// temporary folder as their current folder. The file is kept. Both go into
// the running launcher's folder, whatever the installation's entry says:
// the package through INSTALLFOLDER on msiexec's command line, the
// installer program through UPDATE_FOLDER_VARIABLE in its environment. That
// environment also carries UPDATE_TO_VARIABLE, the version being installed,
// on to the launcher started afterwards (handover_environment). Then the
// process ends at once with exit code 0 and this function does not return.
//
// It returns only on failure:
//  - "Unsupported update format for the current target" for any other
//    kind, before anything is written;
//  - check_installer_content's texts, before anything is written;
//  - "too many temporary files exist", or the system's text + " at path " +
//    the path when the file cannot be created or written (a partial file is
//    deleted), or "failed to persist temporary file: {system's text}";
//  - the system's text when the launcher's own path is unknown;
//  - "installer failed to start: {system's text}" when neither PowerShell
//    nor, for "wix", the Windows Installer could be started (the file stays).
[[nodiscard]] Error install_update(const PendingUpdate& update, std::span<const std::uint8_t> installer);

// Whether `installer` is what `kind` announces, read from its first bytes:
// for "nsis" a Windows program (the "MZ" header, and at the offset that the
// little-endian 32-bit value at 0x3C names, "PE\0\0" followed by the
// machine x86 0x014C, x86-64 0x8664 or ARM64 0xAA64), for "wix" a Windows
// Installer package (a compound file: D0 CF 11 E0 A1 B1 1A E1). The
// signatures vouch for the bytes and the trusted comment, not for the
// algorithm id of the signature, so a verified signature alone does not
// rule out that the 64-byte hash of a signed installer is served as the
// installer itself. Every read is bounds-checked.
// Failures: "the installer is not a Windows program", "the installer is
// not a Windows Installer package", and for any other kind "Unsupported
// update format for the current target".
[[nodiscard]] Expected<void> check_installer_content(InstallerKind kind, std::span<const std::uint8_t> installer);

// `text` written to stand for itself inside a PowerShell double-quoted
// string, where "$" starts a variable or a $(...) subexpression, "`" is the
// escape character, and '"' and the typographic quotes U+201C, U+201D and
// U+201E all end the string: each of these gets a backtick in front of it.
// Other text, such as "O’Brien", is left as it is. The installer's and the
// launcher's paths reach PowerShell this way.
[[nodiscard]] std::string powershell_double_quoted_text(std::string_view text);

// The installer's own arguments for `kind` (Nsis or Wix) and the
// configured style, followed by the configured extra arguments.
[[nodiscard]] std::vector<std::string> installer_arguments(InstallerKind kind, InstallStyle style,
                                                           const std::vector<std::string>& extra);

}  // namespace vesprin::updater
