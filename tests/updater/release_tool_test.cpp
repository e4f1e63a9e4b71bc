// tools/vesprin-release with real minisign key pairs made for this run: its
// manifest must be one that the launcher reads, and its signature and
// printed key ones that verify_update accepts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/process.hpp"
#include "support/captured_run.hpp"
#include "support/files.hpp"
#include "support/minisign_key.hpp"
#include "support/temp_dir.hpp"
#include "updater/base64.hpp"
#include "updater/manifests.hpp"
#include "updater/minisign.hpp"
#include "updater/verify.hpp"

namespace vesprin {
namespace {

namespace fs = std::filesystem;
using test::read_file;

const fs::path TOOL = fs::path(VESPRIN_SOURCE_DIR) / "tools" / "vesprin-release";

// Runs a program to its end and returns its exit code and both output streams. It returns a value,
// so it can't use gtest's ASSERT macros, which need a void function: a failure to start is
// recorded with EXPECT, and the exit code -1 makes callers that expect 0 fail as well.
platform::ProcessOutput run(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& input = {},
                            std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) {
  auto output = test::run_captured(program, arguments, input, std::move(env));
  EXPECT_TRUE(output.has_value()) << output.error().message;
  if (!output) return platform::ProcessOutput{-1, {}, {}};
  return *output;
}

class ReleaseToolTest : public testing::Test {
 protected:
  void SetUp() override {
    installer_ = std::string(50'000, '\0');
    // The values count from 0 to 252 and start again, so index 253 holds 0 and the last index,
    // 49,999, holds 158. The pattern includes NUL, line feed and bytes above 127, so the file
    // needs binary handling throughout.
    for (std::size_t i = 0; i < installer_.size(); ++i) installer_[i] = static_cast<char>(i % 253);
    // The stream is a temporary, closed at the end of this statement, so the whole file is written
    // before a test starts the tool.
    std::ofstream(dir_ / "setup.exe", std::ios::binary) << installer_;
  }

  // The files of a key pair.
  static std::string secret_file(const test::MinisignKey& key) { return key.secret_key_path().string(); }
  static std::string public_file(const test::MinisignKey& key) { return key.public_key_path().string(); }

  // An empty `pub` leaves the public key to the tool (recreated from the
  // secret key).
  std::vector<std::string> arguments(const std::string& secret, const std::string& pub,
                                     const std::string& format = "nsis", const std::string& version = "0.2.0") const {
    // Tests replace single values by position: index 1 is the installer path and index 7 the URL.
    // A new option belongs at the end, or those indexes must move with it.
    std::vector<std::string> result{"--installer", (dir_ / "setup.exe").string(),
                                    "--version",   version,
                                    "--format",    format,
                                    "--url",       "https://127.0.0.1:8443/launcher/setup.exe",
                                    "-s",          secret,
                                    "-o",          (dir_ / "latest.json").string()};
    if (!pub.empty()) result.insert(result.end(), {"-p", pub});
    return result;
  }

  // Reads the written manifest back as the launcher does and checks the
  // signature with the printed key.
  void expect_release(const platform::ProcessOutput& output, const std::string& format,
                      const std::string& public_key_file) {
    // The ASSERT macros return from this helper only, so the calling test goes on after a fatal
    // failure here. They stand before the steps that would otherwise read a missing value.
    ASSERT_EQ(output.exit_code, 0) << output.standard_error;
    std::string public_key = output.standard_output;
    // Checked before pop_back(), which must not be called on an empty string. One line feed is
    // taken off, so a second one would still count in the size below.
    ASSERT_TRUE(public_key.ends_with("\n"));
    public_key.pop_back();
    EXPECT_EQ(public_key.size(), 152u);
    // The Base64 of the key pair's own public-key file, also when the tool
    // recreated it from the secret key.
    EXPECT_EQ(public_key, base64::encode(read_file(public_key_file)));

    const std::string body = read_file(dir_ / "latest.json");
    const auto manifest = parse_release_manifest(body);
    ASSERT_TRUE(manifest.has_value()) << manifest.error().message << "\n" << body;
    EXPECT_EQ(manifest->version, "0.2.0");
    ASSERT_TRUE(manifest->pub_date.has_value());
    // regex_match must cover the whole string, so a fraction of a second, or an offset such as
    // +00:00 in place of Z, fails.
    EXPECT_TRUE(std::regex_match(*manifest->pub_date, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
        << *manifest->pub_date;
    ASSERT_TRUE(manifest->platforms.has_value());
    ASSERT_EQ(manifest->platforms->size(), 1u);
    const auto entry = manifest->platforms->find("windows-x86_64");
    ASSERT_NE(entry, manifest->platforms->end());
    EXPECT_EQ(entry->second.url, "https://127.0.0.1:8443/launcher/setup.exe");
    EXPECT_EQ(entry->second.format, format);

    // The signed comment names the file, the version and the format.
    const auto signature_text = base64::decode(entry->second.signature);
    // The manifest holds the signature file as one Base64 text, and lines within that file are
    // Base64 again. The decoding above takes off the outer layer; read_signature deals with the
    // inner one.
    ASSERT_TRUE(signature_text.has_value());
    const auto signature = minisign::read_signature(std::string(signature_text->begin(), signature_text->end()));
    ASSERT_TRUE(signature.has_value()) << signature.error().message;
    // The tabs and the order of the four fields are fixed here, and a further field would not
    // match. The format goes into the pattern unescaped, which works because the callers pass nsis
    // or wix.
    EXPECT_TRUE(std::regex_match(signature->trusted_comment,
                                 std::regex("timestamp:[0-9]+\tfile:setup\\.exe\tversion:0\\.2\\.0\tformat:" + format)))
        << signature->trusted_comment;

    const std::span bytes(reinterpret_cast<const std::uint8_t*>(installer_.data()), installer_.size());
    const OfferedRelease offered{"0.2.0", format};
    const auto verified = verify_update(bytes, entry->second.signature, public_key, offered);
    EXPECT_TRUE(verified.has_value()) << verified.error().message;
    std::string altered = installer_;
    altered[100] ^= 1;
    EXPECT_FALSE(verify_update(std::span(reinterpret_cast<const std::uint8_t*>(altered.data()), altered.size()),
                               entry->second.signature, public_key, offered));
    // Offered as another release, it is refused.
    const auto as_newer = verify_update(bytes, entry->second.signature, public_key, {"0.3.0", format});
    ASSERT_FALSE(as_newer.has_value());
    EXPECT_EQ(as_newer.error().message, "the installer is signed for version 0.2.0, not 0.3.0");
    const std::string other_format = format == "nsis" ? "wix" : "nsis";
    const auto as_other = verify_update(bytes, entry->second.signature, public_key, {"0.2.0", other_format});
    ASSERT_FALSE(as_other.has_value());
    EXPECT_EQ(as_other.error().message, "the installer is signed for format " + format + ", not " + other_format);
  }

  // Members are set up in the order they are declared, so tmp_ has to stand before dir_, which
  // takes its path. gtest makes a new fixture object for each test, so tests share neither the
  // folder nor the key pair.
  const test::TempDir tmp_{"vesprin-release-test-"};
  const fs::path dir_ = tmp_.path();
  const test::MinisignKey plain_;
  std::string installer_;
};

TEST_F(ReleaseToolTest, UnencryptedKeyMakesAManifestTheLauncherAccepts) {
  // The format goes in as NSIS and must come out as nsis in both the manifest and the signed
  // comment.
  auto args = arguments(secret_file(plain_), public_file(plain_), "NSIS");
  args.insert(args.end(), {"--notes", "Mejoras \xe2\x80\xa6"});
  expect_release(run(TOOL.string(), args), "nsis", public_file(plain_));
  const std::string body = read_file(dir_ / "latest.json");
  // The bytes e2 80 a6 are one character in UTF-8. They must stand in the manifest as they are,
  // not as a JSON escape.
  EXPECT_NE(body.find("\"notes\": \"Mejoras \xe2\x80\xa6\""), std::string::npos) << body;
}

TEST_F(ReleaseToolTest, PasswordComesFromTheEnvironment) {
  const test::MinisignKey locked({.password = "s3cret"});
  // No public-key file given: the tool recreates it, with the password too.
  expect_release(
      run(TOOL.string(), arguments(secret_file(locked), "", "wix"), "", {{"VESPRIN_RELEASE_PASSWORD", "s3cret"}}),
      "wix", public_file(locked));

  // A wrong password: minisign refuses, nothing is written.
  fs::remove(dir_ / "latest.json");
  const auto wrong = run(TOOL.string(), arguments(secret_file(locked), public_file(locked)), "",
                         {{"VESPRIN_RELEASE_PASSWORD", "guess"}});
  EXPECT_NE(wrong.exit_code, 0);
  // The first run's manifest was removed above, so a file found here could only come from the
  // refused run.
  EXPECT_FALSE(fs::exists(dir_ / "latest.json"));
}

TEST_F(ReleaseToolTest, RefusesWhatTheLauncherCouldNotUse) {
  const test::MinisignKey other;
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* message;  // a part of the error output
  };
  auto with_url = arguments(secret_file(plain_), public_file(plain_));
  with_url[7] = "ftp://127.0.0.1/setup.exe";
  const Case cases[] = {
      {"public key of another pair", arguments(secret_file(plain_), public_file(other)), "minisign -V failed"},
      {"version with v", arguments(secret_file(plain_), public_file(plain_), "nsis", "v0.2.0"), "semantic version"},
      {"version with leading zero", arguments(secret_file(plain_), public_file(plain_), "nsis", "0.02.0"),
       "semantic version"},
      {"kind the launcher cannot install", arguments(secret_file(plain_), public_file(plain_), "app"),
       "invalid choice"},
      {"not an http(s) URL", with_url, "not an absolute http(s) URL"},
      {"file name with a tab",
       [&] {
         // The file is really made, so the refusal has to be about its name and not about a
         // missing installer. A tab in the name would split the file field of the trusted comment,
         // whose fields are separated by tabs.
         std::ofstream(dir_ / "set\tup.exe", std::ios::binary) << installer_;
         auto a = arguments(secret_file(plain_), public_file(plain_));
         a[1] = (dir_ / "set\tup.exe").string();
         return a;
       }(),
       "tabs or control characters"},
      {"missing installer",
       [&] {
         auto a = arguments(secret_file(plain_), public_file(plain_));
         a[1] = (dir_ / "nothing.exe").string();
         return a;
       }(),
       "installer file not found"},
  };
  for (const Case& c : cases) {
    const auto output = run(TOOL.string(), c.arguments);
    EXPECT_NE(output.exit_code, 0) << c.name;
    EXPECT_NE(output.standard_error.find(c.message), std::string::npos) << c.name << ": " << output.standard_error;
    // On success the public key goes to standard output, so a caller that captures the stream must
    // get nothing from a refused run.
    EXPECT_TRUE(output.standard_output.empty()) << c.name;
    EXPECT_FALSE(fs::exists(dir_ / "latest.json")) << c.name;
  }
}

TEST_F(ReleaseToolTest, HasHelp) {
  const auto output = run(TOOL.string(), {"--help"});
  EXPECT_EQ(output.exit_code, 0);
  EXPECT_NE(output.standard_output.find("--installer"), std::string::npos);
  EXPECT_NE(output.standard_output.find("--password-env"), std::string::npos);
}

}  // namespace
}  // namespace vesprin
