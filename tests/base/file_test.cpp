/*
 * Writes files into a temporary folder and reads them back through read_file, comparing every byte
 * or, for a path that cannot be read, the exact error text.
 */
#include "base/file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vesprin {
namespace {

// Bytes of every value, longer than one piece of the piecewise read.
std::string all_byte_values(std::size_t length) {
  std::string bytes(length, '\0');
  // 7 shares no factor with 256, so each run of 256 bytes holds every value once; 40000 bytes hold
  // 156 full runs.
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 7 % 256);
  return bytes;
}

TEST(ReadFileTest, ReadsEveryByteOfTheFile) {
  const test::TempDir dir;
  const struct {
    std::filesystem::path name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"one line.txt", "versions\n"},
      {"binary.bin", all_byte_values(40000)},
      // A name outside ASCII: on Windows the path's UTF-16 name opens it.
      {std::filesystem::path(u8"Campaña") / u8"ficha ñ €.json", "{\"v\": 1}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.string());
    test::write_file(dir.path() / c.name, c.bytes);
    const auto read = read_file(dir.path() / c.name);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, c.bytes);
  }
}

TEST(ReadFileTest, MissingFileAndFolderFailNamingThePath) {
  const test::TempDir dir;
  // A folder exists, yet reading it must fail with the same message as a missing file.
  std::filesystem::create_directory(dir.path() / "folder");
  for (const auto* name : {"missing.json", "folder"}) {
    const auto path = dir.path() / name;
    const auto read = read_file(path);
    ASSERT_FALSE(read) << name;
    // The message is expected to carry the path as UTF-8; u8string gives char8_t, hence the cast
    // to plain char.
    const std::u8string shown = path.u8string();
    EXPECT_EQ(read.error().message,
              "cannot read " + std::string(reinterpret_cast<const char*>(shown.data()), shown.size()));
  }
}

}  // namespace
}  // namespace vesprin
