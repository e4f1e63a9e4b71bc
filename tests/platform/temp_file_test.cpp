#include "platform/temp_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vesprin::platform {
namespace {

namespace fs = std::filesystem;
using test::read_file;

class TempFileTest : public testing::Test {
 protected:
  static std::span<const std::uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
  }

  // Declared before dir_, which is initialized from it.
  const test::TempDir tmp_{"vesprin-temp-file-"};
  const fs::path dir_ = tmp_.path();
};

TEST_F(TempFileTest, KeptFileStaysWithItsBytesAndOwnerOnlyMode) {
  auto file = create_new_file(dir_, ".tmpAbC123.exe");
  ASSERT_TRUE(file.has_value()) << file.error().message;
  EXPECT_EQ(file->path(), dir_ / ".tmpAbC123.exe");
  ASSERT_TRUE(file->write_all(bytes("MZ first")));
  ASSERT_TRUE(file->write_all(bytes(" and second")));
  // Not inherited by the programs the launcher starts (the installer).
  int descriptor = -1;
  // Each entry here is a link named after a descriptor number, so the one that points at the
  // file's path gives its descriptor. The search has to run before close, while that link still
  // exists.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    if (fs::read_symlink(entry.path(), ignored) == file->path()) {
      descriptor = std::stoi(entry.path().filename().string());
    }
  }
  ASSERT_GE(descriptor, 0) << "no open descriptor for the file";
  EXPECT_NE(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC, 0);
  // Without this call the close below would delete the file.
  ASSERT_TRUE(file->keep());
  file->close();
  EXPECT_EQ(read_file(dir_ / ".tmpAbC123.exe"), "MZ first and second");
  struct stat info {};
  ASSERT_EQ(::stat((dir_ / ".tmpAbC123.exe").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(TempFileTest, FileNotKeptIsDeletedOnCloseAndWhenDropped) {
  {
    // Leaving the block destroys the object with neither keep nor close called, so its destructor
    // has to remove the partly written file.
    auto file = create_new_file(dir_, "dropped");
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->write_all(bytes("partial")));
    EXPECT_TRUE(fs::exists(dir_ / "dropped"));
  }
  auto closed = create_new_file(dir_, "closed");
  ASSERT_TRUE(closed.has_value());
  closed->close();
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(TempFileTest, ExistingNamesAreNeverOpened) {
  std::ofstream(dir_ / "taken") << "someone else's";
  // Opening through this link with plain creation would make "nowhere"; that it stays absent shows
  // the link was not followed.
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  for (const char* name : {"taken", "dangling"}) {
    auto file = create_new_file(dir_, name);
    ASSERT_FALSE(file.has_value()) << name;
    EXPECT_EQ(file.error().kind, CreateFileErrorKind::name_exists) << name;
    EXPECT_EQ(file.error().message, "File exists (os error 17)");
  }
  EXPECT_EQ(read_file(dir_ / "taken"), "someone else's");
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
}

TEST_F(TempFileTest, OtherCreationFailuresAreNotRetried) {
  int calls = 0;
  // A missing directory fails for any name, so drawing another could not help and one call is
  // expected.
  auto file = create_file_with_new_name(dir_ / "missing", [&] {
    ++calls;
    return std::string("name");
  });
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(file.error().message,
            "No such file or directory (os error 2) at path " + (dir_ / "missing" / "name").string());
  EXPECT_EQ(create_new_file(dir_ / "missing", "name").error().kind, CreateFileErrorKind::other);
}

// A name that cannot be drawn (the random source failed) ends the search
// with that error, and nothing is created.
TEST_F(TempFileTest, ANameThatCannotBeDrawnEndsTheSearch) {
  std::ofstream(dir_ / "taken") << "x";
  int calls = 0;
  auto file = create_file_with_new_name(dir_, [&]() -> Expected<std::string> {
    if (++calls == 1) return std::string("taken");
    return fail("the system's random source failed: stand-in");
  });
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().message, "the system's random source failed: stand-in");
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(TempFileTest, DrawsNewNamesUntilOneIsFree) {
  for (const char* name : {"a", "b", "c"}) std::ofstream(dir_ / name) << name;
  // The first three are taken, so the fourth draw, "d", succeeds and "e" is never asked for.
  const std::string names[] = {"a", "b", "c", "d", "e"};
  int calls = 0;
  auto file = create_file_with_new_name(dir_, [&] { return names[calls++]; });
  ASSERT_TRUE(file.has_value()) << file.error().message;
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(file->path(), dir_ / "d");
  EXPECT_EQ(read_file(dir_ / "a"), "a");
}

TEST_F(TempFileTest, GivesUpAfterTheAttemptLimit) {
  std::ofstream(dir_ / "taken") << "x";
  std::uint32_t calls = 0;
  // Offers the same taken name each time, so only the default limit of 65536 draws ends the loop.
  auto file = create_file_with_new_name(dir_, [&] {
    ++calls;
    return std::string("taken");
  });
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().message, "too many temporary files exist");
  EXPECT_EQ(calls, 65536u);

  calls = 0;
  auto limited = create_file_with_new_name(
      dir_, [&] { return ++calls < 3 ? "taken" : "free"; }, 3);
  ASSERT_TRUE(limited.has_value());  // the last allowed attempt still counts
  EXPECT_EQ(limited->path(), dir_ / "free");
}

TEST_F(TempFileTest, MovedFileIsClosedOnceByItsNewOwner) {
  auto file = create_new_file(dir_, "moved");
  ASSERT_TRUE(file.has_value());
  // The duty to delete moves along with the open file: were it left behind, closing the old object
  // would remove a file not yet kept.
  TempFile owner = std::move(*file);
  file->close();  // the moved-from object owns nothing
  EXPECT_TRUE(fs::exists(dir_ / "moved"));
  ASSERT_TRUE(owner.write_all(bytes("ok")));
  ASSERT_TRUE(owner.keep());
  owner.close();
  EXPECT_EQ(read_file(dir_ / "moved"), "ok");
}

}  // namespace
}  // namespace vesprin::platform
