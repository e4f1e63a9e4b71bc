// Installer bytes that pass the launcher's check of what an installer is,
// for tests whose installers are otherwise arbitrary bytes: the first bytes
// are overwritten with a minimal header of the kind, the rest (its size
// and content) stays.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace vesprin::test {

// Machines of the PE file header.
inline constexpr std::uint16_t MACHINE_X86 = 0x014C;
inline constexpr std::uint16_t MACHINE_X86_64 = 0x8664;
inline constexpr std::uint16_t MACHINE_ARM64 = 0xAA64;

// The bytes of a minimal Windows program header: a 64-byte DOS header
// ("MZ", e_lfanew 0x40 at 0x3C), then "PE\0\0" and a 20-byte file header
// with `machine`.
[[nodiscard]] std::string windows_program_header(std::uint16_t machine = MACHINE_X86_64);
inline constexpr std::size_t WINDOWS_PROGRAM_HEADER_SIZE = 0x40 + 4 + 20;

// `bytes` with the header above written over its start ("nsis"); bytes
// shorter than the header are lengthened to it.
[[nodiscard]] std::string as_windows_program(std::string bytes, std::uint16_t machine = MACHINE_X86_64);

// `bytes` with the compound-file signature of a Windows Installer package,
// D0 CF 11 E0 A1 B1 1A E1, written over its start ("wix").
[[nodiscard]] std::string as_windows_installer_package(std::string bytes);

// as_windows_program or as_windows_installer_package by installer kind;
// other kinds get the program header.
[[nodiscard]] std::string as_installer_of_kind(std::string bytes, const std::string& kind);

}  // namespace vesprin::test
