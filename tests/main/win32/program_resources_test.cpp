// The papers of the built vesprin-launcher.exe, read back the way Windows
// reads them: its version information (GetFileVersionInfoW) and its
// application manifest (the RT_MANIFEST resource Windows applies when the
// program starts).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

namespace vesprin {
namespace {

// Inspects the built executable as a file, without running it, and compares its resources with
// VESPRIN_PROGRAM_VERSION. Both tests get the expected numbers from build_version. One compares
// them with the binary version fields and then looks up texts under the language the file itself
// declares; the other searches the manifest's bytes for exact fragments.
const std::filesystem::path LAUNCHER = VESPRIN_LAUNCHER_BINARY;

struct Version {
  unsigned major = 0, minor = 0, patch = 0;
};

Version build_version() {
  Version v;
  // All three numbers must be read: "1.4" would yield 2 and fail. EXPECT is used because ASSERT
  // cannot return from a non-void function.
  EXPECT_EQ(std::sscanf(VESPRIN_PROGRAM_VERSION, "%u.%u.%u", &v.major, &v.minor, &v.patch), 3);
  return v;
}

// Asks for the size first, then converts. With length -1 the size includes the terminator, so L"é"
// reports 3 and yields 2 bytes. A failed size query gives an empty string.
std::string narrow(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

TEST(ProgramResources, VersionInformationFromTheBuildsVersion) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(LAUNCHER.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "no version information in " << LAUNCHER;
  // Must outlive every pointer obtained below, since VerQueryValueW returns addresses inside this
  // block.
  std::vector<unsigned char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(LAUNCHER.c_str(), 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  const Version v = build_version();
  // Each field packs two 16-bit parts, the first in the high half: 1.4.2 gives 0x00010004 here and
  // 0x00020000 below, with a fourth part of 0.
  EXPECT_EQ(fixed->dwFileVersionMS, (v.major << 16) | v.minor);
  EXPECT_EQ(fixed->dwFileVersionLS, v.patch << 16);
  EXPECT_EQ(fixed->dwProductVersionMS, (v.major << 16) | v.minor);
  EXPECT_EQ(fixed->dwProductVersionLS, v.patch << 16);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  // The texts, in the language the translation table names.
  struct Translation {
    WORD language, code_page;
  };
  Translation* translations = nullptr;
  ASSERT_TRUE(
      VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length));
  // Guarantees at least one entry before the first is read.
  ASSERT_GE(length, sizeof(Translation));
  EXPECT_EQ(translations[0].language, 0x0C0A);  // Spanish (Spain)
  EXPECT_EQ(translations[0].code_page, 1200);   // Unicode
  wchar_t prefix[64];
  // The string table's name is both numbers as four hex digits each, here 0c0a04b0, since 1200 is
  // 0x04b0.
  swprintf(prefix, 64, L"\\StringFileInfo\\%04x%04x\\", translations[0].language, translations[0].code_page);
  auto text = [&](const wchar_t* name) -> std::string {
    wchar_t* value = nullptr;
    UINT chars = 0;
    // A missing entry becomes a visible value, so its comparison fails and the remaining names are
    // still checked.
    if (!VerQueryValueW(block.data(), (std::wstring(prefix) + name).c_str(), reinterpret_cast<void**>(&value), &chars))
      return "(missing)";
    return narrow(value);
  };
  EXPECT_EQ(text(L"ProductName"), "Vesprin Accord 1815");
  EXPECT_EQ(text(L"CompanyName"), "Vesprin Accord 1815 team");
  EXPECT_EQ(text(L"FileDescription"), "Lanzador de Vesprin Accord 1815");
  EXPECT_EQ(text(L"ProductVersion"), VESPRIN_PROGRAM_VERSION);
  EXPECT_EQ(text(L"FileVersion"), VESPRIN_PROGRAM_VERSION);
  EXPECT_EQ(text(L"OriginalFilename"), "vesprin-launcher.exe");
}

TEST(ProgramResources, ApplicationManifest) {
  // Mapped as data, so none of the launcher's code runs.
  const HMODULE image =
      LoadLibraryExW(LAUNCHER.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr) << LAUNCHER;
  // The manifest a program's process takes: CREATEPROCESS_MANIFEST_RESOURCE_ID.
  const HRSRC resource = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(resource, nullptr) << "no application manifest";
  const HGLOBAL loaded = LoadResource(image, resource);
  ASSERT_NE(loaded, nullptr);
  // Copied with an explicit size, as resource data need not end in NUL, and before FreeLibrary
  // unmaps the memory it points to.
  const std::string manifest(static_cast<const char*>(LockResource(loaded)), SizeofResource(image, resource));
  FreeLibrary(image);

  const Version v = build_version();
  // Manifest versions have four parts, so 1.4.2 becomes 1.4.2.0.
  const std::string version =
      std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch) + ".0";
  // Fragments are matched byte for byte. Those starting with ">" leave out the opening tag, so its
  // attributes may vary.
  for (const std::string& expected : {
           std::string("version=\"") + version + "\"",
           std::string("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"),
           // Windows 10 and 11 share one identifier.
           std::string("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"),
           std::string(">true/pm</dpiAware>"),
           std::string(">PerMonitorV2</dpiAwareness>"),
           std::string(">UTF-8</activeCodePage>"),
           std::string(">true</longPathAware>"),
       }) {
    EXPECT_NE(manifest.find(expected), std::string::npos) << expected << "\nin\n" << manifest;
  }
}

}  // namespace
}  // namespace vesprin
