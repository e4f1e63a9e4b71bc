// The version information of a Windows program (its VS_VERSION_INFO
// resource), read from the program file's bytes as Explorer reads it: the
// fixed file version numbers and the texts of the first string table.
// The launcher's build records its update endpoint, update keys, test CA
// file and fallback folder there (assets/vesprin-launcher.rc.in), so the
// release tool judges a program by what it was built with, not by a search
// of its bytes.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "base/error.hpp"

namespace vesprin::release_check {

struct VersionInformation {
  std::array<std::uint16_t, 4> file_version{};  // FILEVERSION: major, minor, patch, build
  std::map<std::string, std::string> texts;     // name -> value, UTF-8
};

// Fails with a text that says what is wrong ("not a Windows program (no PE
// header)", "its version information is damaged", ...), for the caller to
// put after the file's name. Every offset is checked against the file's
// size: a cut or crafted file fails, it is never read past its end.
[[nodiscard]] Expected<VersionInformation> read_version_information(std::span<const std::uint8_t> program);

}  // namespace vesprin::release_check
