// Reading and writing whole files in tests.
#pragma once
#include <filesystem>
#include <string>

namespace vesprin::test {

// The whole content of a file, byte for byte; empty when it can't be read.
[[nodiscard]] std::string read_file(const std::filesystem::path& path);

// Makes `path` a file holding exactly `bytes`, creating its folders first.
void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace vesprin::test
