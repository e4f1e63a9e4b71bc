// The reader of a Windows program's version information against programs
// made by makensis: the numbers and texts as written, and a clean failure,
// never a read past the end, for every shorter copy of the file and for
// damaged headers.
#include "release_check/version_information.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>

#include "support/captured_run.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vesprin::release_check {
namespace {

namespace fs = std::filesystem;

// A program with `version_lines` in its script, made without compression;
// its bytes.
std::string make_program(const fs::path& folder, const std::string& version_lines) {
  const fs::path program = folder / "program.exe";
  const fs::path script = folder / "program.nsi";
  test::write_file(script, "Unicode true\nSetCompress off\nOutFile \"" + program.string() +
                               "\"\nRequestExecutionLevel user\nSilentInstall silent\n" + version_lines +
                               "Section\nSectionEnd\n");
  const auto made = test::run_captured("makensis", {"-V1", "-INPUTCHARSET", "UTF8", script.string()});
  EXPECT_TRUE(made && made->exit_code == 0) << (made ? made->standard_output + made->standard_error : "");
  return test::read_file(program);
}

Expected<VersionInformation> read(const std::string& bytes) {
  return read_version_information({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

class VersionInformationTest : public testing::Test {
 protected:
  const test::TempDir tmp_{"vesprin-version-information-"};
};

TEST_F(VersionInformationTest, ReadsTheNumbersAndTheTextsOfTheFirstTable) {
  const std::string program = make_program(tmp_.path(),
                                           "VIProductVersion \"2.31.65535.7\"\n"
                                           "VIAddVersionKey \"ProductVersion\" \"2.31.65535-rc.1\"\n"
                                           "VIAddVersionKey \"FileDescription\" \"Lanzador de Vesprin \xE2\x80\xA6 "
                                           "\xF0\x9F\x8E\xB2\"\n"
                                           "VIAddVersionKey \"ExtraCaFile\" \"\"\n");
  const auto information = read(program);
  ASSERT_TRUE(information.has_value()) << information.error().message;
  EXPECT_EQ(information->file_version, (std::array<std::uint16_t, 4>{2, 31, 65535, 7}));
  EXPECT_EQ(information->texts.at("ProductVersion"), "2.31.65535-rc.1");
  // Beyond the Basic Multilingual Plane too (a surrogate pair).
  EXPECT_EQ(information->texts.at("FileDescription"), "Lanzador de Vesprin \xE2\x80\xA6 \xF0\x9F\x8E\xB2");
  EXPECT_EQ(information->texts.at("ExtraCaFile"), "");
  EXPECT_FALSE(information->texts.contains("UpdateEndpoint"));
}

TEST_F(VersionInformationTest, AProgramWithoutVersionInformation) {
  const auto information = read(make_program(tmp_.path(), ""));
  ASSERT_FALSE(information.has_value());
  EXPECT_EQ(information.error().message, "has no version information");
}

// Every copy cut short fails with a text (and, under the sanitizers, reads
// nothing past its end); so do damaged headers.
TEST_F(VersionInformationTest, DamagedProgramsFailCleanly) {
  const std::string program = make_program(tmp_.path(),
                                           "VIProductVersion \"0.2.0.0\"\n"
                                           "VIAddVersionKey \"ProductVersion\" \"0.2.0\"\n");
  ASSERT_TRUE(read(program).has_value());
  // A copy that ends before the version information fails; once a copy
  // holds all of it (makensis appends its data after the image), the rest
  // of the file does not matter.
  std::optional<std::size_t> first_whole;
  for (std::size_t size = 0; size < program.size(); size += (size < 4096 ? 1 : 61)) {
    const auto information = read(program.substr(0, size));
    if (information && !first_whole) first_whole = size;
    if (first_whole) {
      EXPECT_TRUE(information.has_value()) << size << ": " << information.error().message;
    } else {
      EXPECT_FALSE(information.error().message.empty());
    }
  }
  ASSERT_TRUE(first_whole.has_value());
  EXPECT_GT(*first_whole, 1024u);

  std::uint32_t pe = 0;
  std::memcpy(&pe, program.data() + 0x3C, 4);
  struct Case {
    const char* name;
    std::size_t offset;
    std::string bytes;
    const char* message;
  };
  for (const Case& c : {
           Case{"no MZ", 0, "ZM", "not a Windows program (no MZ header)"},
           Case{"PE header past the end", 0x3C, std::string("\xF0\xFF\xFF\x7F", 4),
                "not a Windows program (no PE header)"},
           Case{"no PE signature", pe, "PF", "not a Windows program (no PE header)"},
           Case{"unknown optional header", pe + 24, std::string("\x07\x01", 2),
                "not a Windows program (unknown optional header)"},
           Case{"sections past the end", pe + 6, std::string("\xFF\xFF", 2),
                "not a Windows program: its headers run past the end of the file"},
       }) {
    SCOPED_TRACE(c.name);
    std::string damaged = program;
    damaged.replace(c.offset, c.bytes.size(), c.bytes);
    const auto information = read(damaged);
    ASSERT_FALSE(information.has_value());
    EXPECT_EQ(information.error().message, c.message);
  }
}

}  // namespace
}  // namespace vesprin::release_check
