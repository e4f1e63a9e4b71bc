/*
 * Checks on a real file system how temporary files are created, shared, kept and deleted. Each
 * test works in a Folder of its own and gets either an object that owns the open file or an error
 * value with a kind and a message. Unless keep() is called first, the file disappears with its
 * owner, so the tests copy the path out before they close or destroy the object. Names come either
 * straight from the test or from a generator that is asked again while a name is taken.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>

#include "platform/temp_file.hpp"
#include "win32_test_support.hpp"

namespace vesprin::platform {
namespace {

using namespace vesprin::test::win32;

// For a missing file this returns INVALID_FILE_ATTRIBUTES, which has all bits set, so a masked
// check would find the attribute present. Call it only while the file exists.
DWORD attributes(const std::filesystem::path& path) { return GetFileAttributesW(path.c_str()); }

// The span refers to the bytes of `text` without copying them. A temporary string is fine as an
// argument inside one full expression, as in write_all(bytes_of(pattern(...))), but the span must
// not be stored beyond it.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Whether the file system under this test keeps the temporary-file
// attribute at all (Wine's does not).
bool file_system_keeps_temporary_attribute(const std::filesystem::path& folder) {
  const auto probe = folder / "probe.tmp";
  const HANDLE handle =
      CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  // Without a probe the answer is unknown, and the caller then skips its test instead of failing
  // it.
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool kept = (GetFileAttributesW(probe.c_str()) & FILE_ATTRIBUTE_TEMPORARY) != 0;
  // The handle was opened without sharing, so the probe can be deleted only after it is closed.
  CloseHandle(handle);
  DeleteFileW(probe.c_str());
  return kept;
}

TEST(Win32TempFile, TemporaryAttributeUntilKept) {
  Folder folder;
  if (!file_system_keeps_temporary_attribute(folder.path()))
    GTEST_SKIP() << "this file system does not keep FILE_ATTRIBUTE_TEMPORARY";
  auto file = create_new_file(folder.path(), ".tmpAb12Cd.exe");
  ASSERT_TRUE(file) << file.error().message;
  const auto path = file->path();
  EXPECT_NE(attributes(path) & FILE_ATTRIBUTE_TEMPORARY, 0u) << attributes(path);
  // The attribute has to go during keep() itself, which is why it is read once before close() and
  // once after.
  ASSERT_TRUE(file->keep());
  EXPECT_EQ(attributes(path) & FILE_ATTRIBUTE_TEMPORARY, 0u) << attributes(path);
  file->close();
  EXPECT_EQ(attributes(path) & FILE_ATTRIBUTE_TEMPORARY, 0u) << attributes(path);
}

TEST(Win32TempFile, KeptFileStaysWithItsContent) {
  Folder folder;
  auto file = create_new_file(folder.path(), ".tmpAb12Cd.exe");
  ASSERT_TRUE(file) << file.error().message;
  const auto path = file->path();
  EXPECT_EQ(path, folder.path() / ".tmpAb12Cd.exe");
  // This is 3 MiB, or 3145728 bytes. The same size and seed rebuild the expected content later, so
  // no copy has to be held.
  ASSERT_TRUE(file->write_all(bytes_of(pattern(3 << 20, 5))));
  ASSERT_TRUE(file->keep());
  file->close();
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of binary data.
  EXPECT_TRUE(read_file(path) == pattern(3 << 20, 5));
  // Closing again, or destroying, leaves a kept file alone.
  file->close();
  // Assigning an error destroys the file object held until now, which runs its destructor. `path`
  // is a copy and stays valid.
  file = std::unexpected(CreateFileError{});
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(Win32TempFile, DeletedUnlessKept) {
  Folder folder;
  std::filesystem::path path;
  {
    // The inner block ends the owner's life while `path` lives on outside it. The check before the
    // closing brace shows that the file did exist, so its later absence comes from the destructor.
    auto file = create_new_file(folder.path(), "borrador ñ.msi");
    ASSERT_TRUE(file) << file.error().message;
    path = file->path();
    ASSERT_TRUE(file->write_all(bytes_of("MZ")));
    EXPECT_TRUE(std::filesystem::exists(path));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Others may read, write and delete the file while it is open, as a virus
// scanner or the installer itself would.
TEST(Win32TempFile, SharedForReadingWritingAndDeleting) {
  Folder folder;
  auto file = create_new_file(folder.path(), "compartido.exe");
  ASSERT_TRUE(file) << file.error().message;
  ASSERT_TRUE(file->write_all(bytes_of("contenido")));
  // Sharing is checked both ways: this handle must also allow the access that the first one
  // already holds, or the open fails with a sharing violation.
  const HANDLE other = CreateFileW(file->path().c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE) << GetLastError();
  char buffer[16] = {};
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(other, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(std::string(buffer, got), "contenido");
  CloseHandle(other);
  // `file` is still open here, so its destructor later meets a name that has already been deleted.
  EXPECT_TRUE(DeleteFileW(file->path().c_str())) << GetLastError();
}

TEST(Win32TempFile, ExistingNamesAreNeverOpened) {
  Folder folder;
  std::ofstream(folder.path() / "taken.exe") << "keep me";
  std::filesystem::create_directory(folder.path() / "folder.exe");
  // A folder takes up a name just as a file does, and both must give the same error kind.
  for (const std::string name : {"taken.exe", "folder.exe"}) {
    auto file = create_new_file(folder.path(), name);
    ASSERT_FALSE(file) << name;
    EXPECT_EQ(file.error().kind, CreateFileErrorKind::name_exists) << name << ": " << file.error().message;
  }
  EXPECT_EQ(read_file(folder.path() / "taken.exe"), "keep me");

  // The next name is tried; an existing one is left as it was.
  std::vector<std::string> names{"taken.exe", "folder.exe", "libre ñ.exe"};
  std::size_t next = 0;
  // The first two names are taken and the third is free. A fourth request would make at() throw,
  // so the search must stop at the first success.
  auto file = create_file_with_new_name(folder.path(), [&] { return names.at(next++); });
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(file->path(), folder.path() / utf8_path("libre ñ.exe"));
  EXPECT_EQ(read_file(folder.path() / "taken.exe"), "keep me");

  // The generator can only repeat a taken name, so the call has to give up by itself.
  auto exhausted = create_file_with_new_name(
      folder.path(), [] { return std::string("taken.exe"); }, 5);
  ASSERT_FALSE(exhausted);
  EXPECT_EQ(exhausted.error().message, "too many temporary files exist");
}

TEST(Win32TempFile, OtherFailuresNameThePath) {
  Folder folder;
  const auto missing = folder.path() / utf8_path("no existe ñ");
  auto file = create_file_with_new_name(missing, [] { return std::string("x.exe"); });
  ASSERT_FALSE(file);
  const std::string expected_end = " at path " + utf8_text(missing / "x.exe");
  const std::string& message = file.error().message;
  // Without this check a shorter message would make the unsigned subtraction below wrap round, and
  // substr would throw.
  ASSERT_GE(message.size(), expected_end.size());
  EXPECT_EQ(message.substr(message.size() - expected_end.size()), expected_end);
  // Code 3 is ERROR_PATH_NOT_FOUND: the folder is missing, not just the file. The system's wording
  // can depend on its language, so only the code and the ending are compared.
  EXPECT_NE(message.find("(os error 3)"), std::string::npos) << message;
}

// A name that no file can have fails as an error value: a NUL would have
// the system create the shorter name before it, and text that is not UTF-8
// has no UTF-16 form.
TEST(Win32TempFile, NamesNoFileCanHaveAreRefused) {
  Folder folder;
  struct Case {
    std::string name;
    std::string code;
    std::string shown;  // the name in the message of create_file_with_new_name
  };
  // The explicit length keeps the text after the NUL, where a plain literal would stop. In the
  // shown names U+FFFD (EF BF BD) replaces what cannot be decoded: two for FF FE, one for the
  // cut-off sequence C3.
  const std::vector<Case> cases = {
      {std::string("corto\0largo.exe", 16), "(os error 123)", std::string("corto\0largo.exe", 16)},
      {"\xff\xfe.exe", "(os error 1113)", "\xEF\xBF\xBD\xEF\xBF\xBD.exe"},
      {"a\xC3.msi", "(os error 1113)", "a\xEF\xBF\xBD.msi"},
  };
  for (const auto& c : cases) {
    auto file = create_new_file(folder.path(), c.name);
    ASSERT_FALSE(file) << c.code;
    EXPECT_EQ(file.error().kind, CreateFileErrorKind::other) << c.code;
    EXPECT_TRUE(file.error().message.ends_with(c.code)) << file.error().message;

    auto named = create_file_with_new_name(folder.path(), [&] { return c.name; });
    ASSERT_FALSE(named) << c.code;
    // The generator variant reports the same failure and only adds the path, while create_new_file
    // ends its message with the code.
    EXPECT_EQ(named.error().message, file.error().message + " at path " + utf8_text(folder.path()) + "\\" + c.shown);
  }
  // No refusal may leave anything behind, such as a file called "corto".
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

}  // namespace
}  // namespace vesprin::platform
