// tools/vesprin-release with real tools: minisign key pairs, makensis and
// wixl for the installers, osslsigncode with a code-signing CA made with
// openssl for this run. The program it publishes is a small Windows program
// made here with makensis, whose version information records what a
// launcher's build records there: its version, update endpoint, update keys,
// test CA and fallback folder. What it writes must be what the launcher accepts:
// latest.json read by the launcher's readers, each installer verified by
// verify_update for its own version and format; and every refusal one line,
// with nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>

#include "platform/process.hpp"
#include "support/captured_run.hpp"
#include "support/files.hpp"
#include "support/minisign_key.hpp"
#include "support/temp_dir.hpp"
#include "updater/release/manifests.hpp"
#include "updater/release/rfc3339.hpp"
#include "updater/signing/base64.hpp"
#include "updater/signing/minisign.hpp"
#include "updater/signing/verify.hpp"

namespace vesprin {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;
using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

const fs::path TOOL = fs::path(VESPRIN_SOURCE_DIR) / "tools" / "vesprin-release";
constexpr const char* HOST = "127.0.0.1:8443";
constexpr const char* ENDPOINT = "https://127.0.0.1:8443/vesprin-test/launcher/latest.json";
constexpr const char* URL = "https://127.0.0.1:8443/launcher/VesprinLauncherSetup-0.2.0.exe";

// Where a release offers its installer of `format`.
std::string url_of(const std::string& format, const std::string& version = "0.2.0") {
  return "https://127.0.0.1:8443/launcher/" +
         std::string(format == "nsis" ? "VesprinLauncherSetup-" : "VesprinLauncher-") + version +
         (format == "nsis" ? ".exe" : ".msi");
}

// Runs a program and returns its output even when it could not be started: the test is then marked
// failed and the caller gets exit code -1 with both streams empty. The failure is recorded here
// because -1 alone would satisfy the tests that expect a refusal, which only ask for a code other
// than 0.
platform::ProcessOutput run(const std::string& program, const std::vector<std::string>& arguments,
                            Environment env = {}) {
  auto output = test::run_captured(program, arguments, {}, std::move(env));
  EXPECT_TRUE(output.has_value()) << output.error().message;
  if (!output) return platform::ProcessOutput{-1, {}, {}};
  return *output;
}

// The key id as minisign prints it, from the public-key file's comment
// ("untrusted comment: minisign public key 86020E1F2ECB8C15").
std::string key_id(const test::MinisignKey& key) {
  const std::string file = key.public_key_file();
  const std::string comment = file.substr(0, file.find('\n'));
  return comment.substr(comment.rfind(' ') + 1);
}

// A view, not a copy: `text` must outlive the span. The callers pass named strings that live
// through the whole verification.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// What a launcher's build records in its version information besides the
// version; `recorded` false leaves all four out (a build that predates them).
struct Build {
  std::string endpoint = ENDPOINT;
  std::string extra_ca_file{};
  std::string dev_fallback_dir{};
  bool recorded = true;
};

// A Windows program standing in for a built launcher: version information
// naming `version` and recording `build` with the update key setting
// `public_keys` (comma-separated), made by makensis without compression.
// Each key is also written in its code, as a search of the bytes would
// find it.
void make_program(const fs::path& path, const std::string& version, const std::string& public_keys,
                  const Build& build = {}) {
  const fs::path script = path.string() + ".nsi";
  std::string recorded;
  if (build.recorded) {
    recorded = "VIAddVersionKey \"UpdateEndpoint\" \"" + build.endpoint +
               "\"\nVIAddVersionKey \"UpdatePublicKeys\" \"" + public_keys + "\"\nVIAddVersionKey \"ExtraCaFile\" \"" +
               build.extra_ca_file + "\"\nVIAddVersionKey \"DevFallbackDir\" \"" + build.dev_fallback_dir + "\"\n";
  }
  write_file(script, "Unicode false\nSetCompress off\nOutFile \"" + path.string() +
                         "\"\nRequestExecutionLevel user\nSilentInstall silent\n"
                         "VIProductVersion \"" +
                         version.substr(0, version.find_first_of("-+")) +
                         ".0\"\nVIAddVersionKey \"ProductName\" \"Vesprin Accord 1815\"\n"
                         "VIAddVersionKey \"ProductVersion\" \"" +
                         version + "\"\nVIAddVersionKey \"FileVersion\" \"" + version + "\"\n" + recorded +
                         "Section\n  DetailPrint \"" + public_keys + "\"\nSectionEnd\n");
  const auto made = test::run_captured("makensis", {"-V1", script.string()});
  ASSERT_TRUE(made && made->exit_code == 0) << (made ? made->standard_output + made->standard_error : "");
}

// A code-signing CA and a certificate it issued, in a PKCS#12 file with a
// password, made with openssl.
class CodeSigning {
 public:
  // Four openssl commands, each needing the files of those before it: the CA's key and self-signed
  // certificate, the publisher's key and request, the certificate the CA issues for that request,
  // and the PKCS#12 file holding that certificate and its key.
  CodeSigning() {
    const std::string d = dir_.path().string() + "/";
    // Read by the third command through -extfile, so it has to be written before the loop. It
    // limits the certificate to signing code and keeps it from acting as a CA itself.
    write_file(dir_.path() / "code.ext",
               "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
               "extendedKeyUsage=codeSigning\n");
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "ca.key", "-out", d + "ca.pem", "-days",
              "30", "-subj", "/CN=Vesprin Test Code Signing CA", "-addext", "basicConstraints=critical,CA:TRUE",
              "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
             {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "code.key", "-out", d + "code.csr", "-subj",
              "/CN=Vesprin Test Publisher"},
             {"x509", "-req", "-in", d + "code.csr", "-CA", d + "ca.pem", "-CAkey", d + "ca.key", "-CAcreateserial",
              "-days", "30", "-extfile", d + "code.ext", "-out", d + "code.pem"},
             {"pkcs12", "-export", "-inkey", d + "code.key", "-in", d + "code.pem", "-out", d + "code.p12", "-passout",
              "pass:" + password()},
         }) {
      const auto made = test::run_captured("openssl", command);
      if (!made || made->exit_code != 0) {
        // An exception, because the fatal assertions of GoogleTest need a function returning void
        // and cannot be used in a constructor. The error of `made` is read only when there is no
        // result to take standard error from.
        throw std::runtime_error("openssl failed: " + (made ? made->standard_error : made.error().message));
      }
    }
  }
  [[nodiscard]] fs::path ca() const { return dir_.path() / "ca.pem"; }
  [[nodiscard]] fs::path pkcs12() const { return dir_.path() / "code.p12"; }
  // Static, so the constructor and the test that hands the password to the tool take it from one
  // place. Here openssl gets it as an argument; only the arguments the tool gives osslsigncode are
  // checked for it.
  [[nodiscard]] static std::string password() { return "p12-s3cret"; }

  // osslsigncode's verdict on `file` against the CA.
  [[nodiscard]] bool accepts(const fs::path& file) const {
    // False also when osslsigncode could not be started, so a refusal means something only next to
    // an acceptance by the same certificate, as in the test that uses it.
    const auto verified =
        test::run_captured("osslsigncode", {"verify", "-CAfile", ca().string(), "-in", file.string()});
    return verified && verified->exit_code == 0;
  }

 private:
  // Members are initialised before the constructor's body runs, so the folder exists when the
  // first file is written to it.
  test::TempDir dir_{"vesprin-code-signing-"};
};

class ReleaseToolTest : public testing::Test {
 protected:
  // The program carries the public key of `plain_`, so a test that signs with another pair has to
  // make it again. If makensis fails here, the fatal failure keeps the test's body from running.
  void SetUp() override { make_program(program_, "0.2.0", plain_.public_key()); }

  // The publication of `installer`, made elsewhere, as 0.2.0 at URL, signed
  // with the plain key, its latest.json written to `manifest`.
  std::vector<std::string> installer_arguments(const fs::path& installer, const fs::path& manifest) const {
    return {"--installer",
            installer.string(),
            "--version",
            "0.2.0",
            "--url",
            URL,
            "-s",
            plain_.secret_key_path().string(),
            "-o",
            manifest.string(),
            "--release-check",
            VESPRIN_RELEASE_CHECK};
  }

  // A release of `version` of the program, offered as `format`.
  std::vector<std::string> arguments(const test::MinisignKey& key, const std::string& format = "nsis",
                                     const std::string& version = "0.2.0") const {
    return {"--version",
            version,
            "--format",
            format,
            "--url",
            url_of(format == "nsis" ? "nsis" : "wix", version),
            "--update-host",
            HOST,
            "-s",
            key.secret_key_path().string(),
            "--program",
            program_.string(),
            "-o",
            output_.string(),
            "--release-check",
            VESPRIN_RELEASE_CHECK};
  }

  // The output folder holds the installers, their signatures, the program
  // and latest.json, which offers `format`; each installer is one the
  // launcher accepts for its own version and format, and for no other.
  void expect_release(const platform::ProcessOutput& output, const std::string& format, const test::MinisignKey& key,
                      bool authenticode = false) {
    ASSERT_EQ(output.exit_code, 0) << output.standard_error;
    EXPECT_EQ(output.standard_output, key.public_key() + "\n");

    const std::string body = read_file(output_ / "latest.json");
    const auto manifest = updater::parse_release_manifest(body);
    ASSERT_TRUE(manifest.has_value()) << manifest.error().message << "\n" << body;
    EXPECT_TRUE(updater::parse_latest_manifest(body).has_value());
    EXPECT_EQ(manifest->version, "0.2.0");
    ASSERT_TRUE(manifest->pub_date.has_value());
    EXPECT_TRUE(std::regex_match(*manifest->pub_date, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    ASSERT_TRUE(manifest->platforms.has_value());
    ASSERT_EQ(manifest->platforms->size(), 1u);
    const auto entry = manifest->platforms->find("windows-x86_64");
    ASSERT_NE(entry, manifest->platforms->end());
    EXPECT_EQ(entry->second.url, url_of(format));
    EXPECT_EQ(entry->second.format, format);

    struct Installer {
      std::string file, format, magic;
    };
    for (const Installer& installer :
         {Installer{"VesprinLauncherSetup-0.2.0.exe", "nsis", "MZ"},
          Installer{"VesprinLauncher-0.2.0.msi", "wix", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"}}) {
      SCOPED_TRACE(installer.file);
      const std::string bytes = read_file(output_ / installer.file);
      ASSERT_TRUE(bytes.starts_with(installer.magic));
      const std::string signature_file = read_file(output_ / (installer.file + ".minisig"));
      const std::string signature = updater::base64::encode(signature_file);
      if (installer.format == format) {
        EXPECT_EQ(signature, entry->second.signature);
      }

      const auto read = updater::minisign::read_signature(signature_file);
      ASSERT_TRUE(read.has_value()) << read.error().message;
      EXPECT_TRUE(std::regex_match(
          read->trusted_comment,
          std::regex("timestamp:[0-9]+\tfile:" + std::regex_replace(installer.file, std::regex(R"(\.)"), R"(\.)") +
                     "\tversion:0\\.2\\.0\tformat:" + installer.format)))
          << read->trusted_comment;

      const auto verified =
          updater::verify_update(bytes_of(bytes), signature, key.public_key(), {"0.2.0", installer.format});
      EXPECT_TRUE(verified.has_value()) << verified.error().message;
      std::string altered = bytes;
      altered[altered.size() / 2] ^= 1;
      EXPECT_FALSE(updater::verify_update(bytes_of(altered), signature, key.public_key(), {"0.2.0", installer.format}));
      const auto as_newer =
          updater::verify_update(bytes_of(bytes), signature, key.public_key(), {"0.3.0", installer.format});
      ASSERT_FALSE(as_newer.has_value());
      EXPECT_EQ(as_newer.error().message, "the installer is signed for version 0.2.0, not 0.3.0");
      const std::string other = installer.format == "nsis" ? "wix" : "nsis";
      const auto as_other = updater::verify_update(bytes_of(bytes), signature, key.public_key(), {"0.2.0", other});
      ASSERT_FALSE(as_other.has_value());
      EXPECT_EQ(as_other.error().message, "the installer is signed for format " + installer.format + ", not " + other);
    }
    // The program as packed: the one given, or that one signed.
    EXPECT_EQ(read_file(output_ / "vesprin-launcher-0.2.0.exe") == read_file(program_), !authenticode);
  }

  // Programs that only a test release may publish.
  struct TestBuilds {
    fs::path other_host, test_ca, fallback;
  };
  [[nodiscard]] TestBuilds make_test_builds() const {
    const TestBuilds builds{tmp_.path() / "other-host" / "vesprin-launcher.exe",
                            tmp_.path() / "test-ca" / "vesprin-launcher.exe",
                            tmp_.path() / "fallback" / "vesprin-launcher.exe"};
    make_program(builds.other_host, "0.2.0", plain_.public_key(),
                 {.endpoint = "https://updates.example.org/vesprin-test/launcher/latest.json"});
    make_program(builds.test_ca, "0.2.0", plain_.public_key(), {.extra_ca_file = "Z:\\tests\\ca.pem"});
    make_program(builds.fallback, "0.2.0", plain_.public_key(), {.dev_fallback_dir = "/home/dev/game"});
    return builds;
  }

  // Declared before the paths because members are initialised in the order of declaration and both
  // paths are built from this folder.
  const test::TempDir tmp_{"vesprin-release-test-"};
  const fs::path program_ = tmp_.path() / "built" / "vesprin-launcher.exe";
  // The spaces and parentheses are deliberate input: every release in these tests has to pass such
  // a path through the tool and the programs it runs.
  const fs::path output_ = tmp_.path() / "release 0.2.0 (test)";
  // Its secret key needs no password: most tests sign with it without setting one in the
  // environment.
  const test::MinisignKey plain_;
};

TEST_F(ReleaseToolTest, PublishesInstallersTheLauncherAccepts) {
  // The mixed case of the second name checks that the tool accepts it and still writes the
  // lower-case wix to the manifest and the signed comment.
  for (const std::string format : {"nsis", "WiX"}) {
    SCOPED_TRACE(format);
    // Without this, files left by the first round could satisfy the checks of the second. Removing
    // a folder that does not exist is no error, so the first round passes here too.
    fs::remove_all(output_);
    auto args = arguments(plain_, format);
    args.insert(args.end(), {"--notes", "Mejoras \xe2\x80\xa6"});
    const auto output = run(TOOL.string(), args);
    expect_release(output, format == "nsis" ? "nsis" : "wix", plain_);
    EXPECT_NE(read_file(output_ / "latest.json").find("\"notes\": \"Mejoras \xe2\x80\xa6\""), std::string::npos);
    // Without a code-signing certificate: made all the same, with a warning.
    EXPECT_NE(output.standard_error.find("warning: no code-signing certificate"), std::string::npos)
        << output.standard_error;
  }
}

TEST_F(ReleaseToolTest, PasswordsComeFromTheEnvironment) {
  // The fixture's program carries the key of `plain_`, so it is made again at the same path with
  // the key of this pair; otherwise the signatures would not verify with the key in the program.
  const test::MinisignKey locked({.password = "s3cret"});
  make_program(program_, "0.2.0", locked.public_key());
  // No public-key file given: the key is the one the program carries.
  expect_release(run(TOOL.string(), arguments(locked), {{"VESPRIN_RELEASE_PASSWORD", "s3cret"}}), "nsis", locked);

  // A wrong password: minisign refuses, nothing is written.
  fs::remove_all(output_);
  // The output of the successful run was removed just before, so a folder found after this run
  // could only have been made by it.
  const auto wrong = run(TOOL.string(), arguments(locked), {{"VESPRIN_RELEASE_PASSWORD", "guess"}});
  EXPECT_NE(wrong.exit_code, 0);
  EXPECT_FALSE(fs::exists(output_));
}

// Authenticode: the program (before it is packed), the installer program
// and the package are signed with the certificate, its password never on a
// command line; osslsigncode accepts each against the CA and refuses a copy
// with one byte changed.
TEST_F(ReleaseToolTest, SignsWithAuthenticodeWhenGivenACertificate) {
  const CodeSigning code;
  // osslsigncode first on PATH records its arguments, then runs the real one.
  const fs::path bin = tmp_.path() / "bin";
  const fs::path record = tmp_.path() / "osslsigncode-arguments.txt";
  write_file(bin / "osslsigncode",
             "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record.string() + "'\nexec /usr/bin/osslsigncode \"$@\"\n");
  fs::permissions(bin / "osslsigncode", fs::perms::owner_all);
  auto args = arguments(plain_);
  args.insert(args.end(), {"--authenticode-pkcs12", code.pkcs12().string()});
  const auto output = run(
      TOOL.string(), args,
      {{"VESPRIN_AUTHENTICODE_PASSWORD", CodeSigning::password()}, {"PATH", bin.string() + ":" + std::getenv("PATH")}});
  expect_release(output, "nsis", plain_, /*authenticode=*/true);
  EXPECT_EQ(output.standard_error.find("warning: no code-signing certificate"), std::string::npos)
      << output.standard_error;

  const std::string arguments_given = read_file(record);
  EXPECT_NE(arguments_given.find("-readpass"), std::string::npos) << arguments_given;
  EXPECT_EQ(arguments_given.find(CodeSigning::password()), std::string::npos) << arguments_given;

  for (const char* name :
       {"vesprin-launcher-0.2.0.exe", "VesprinLauncherSetup-0.2.0.exe", "VesprinLauncher-0.2.0.msi"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(code.accepts(output_ / name));
    std::string altered = read_file(output_ / name);
    altered[altered.size() / 3] ^= 0x01;
    write_file(tmp_.path() / "altered" / name, altered);
    EXPECT_FALSE(code.accepts(tmp_.path() / "altered" / name));
  }
}

TEST_F(ReleaseToolTest, PreReleaseHasNoWindowsInstallerPackage) {
  // Made again because the tool compares the version in the program with --version, and the
  // fixture's program names 0.2.0.
  make_program(program_, "0.2.0-rc.1", plain_.public_key());
  const auto output = run(TOOL.string(), arguments(plain_, "nsis", "0.2.0-rc.1"));
  // With nsis asked for, the package is left out and the release still succeeds with a message.
  // Asking for wix with the same version is an error, as a case of the next test shows.
  ASSERT_EQ(output.exit_code, 0) << output.standard_error;
  EXPECT_TRUE(fs::exists(output_ / "VesprinLauncherSetup-0.2.0-rc.1.exe"));
  EXPECT_FALSE(fs::exists(output_ / "VesprinLauncher-0.2.0-rc.1.msi"));
  EXPECT_NE(output.standard_error.find("no Windows Installer package"), std::string::npos);
}

TEST_F(ReleaseToolTest, RefusesWhatTheLauncherCouldNotUse) {
  const test::MinisignKey other;
  write_file(tmp_.path() / "published-0.2.0.json", R"({"version": "0.2.0"})");
  write_file(tmp_.path() / "published-0.1.3.json", R"({"version": "0.1.3"})");
  write_file(tmp_.path() / "published-broken.json", R"({"version": "0.1.3",})");
  write_file(tmp_.path() / "not-a-program.exe", "just text");
  write_file(tmp_.path() / "cut-short.exe", read_file(program_).substr(0, 400));
  const fs::path older = tmp_.path() / "older" / "vesprin-launcher.exe";
  make_program(older, "0.1.3", plain_.public_key());
  const fs::path unrecorded = tmp_.path() / "unrecorded" / "vesprin-launcher.exe";
  make_program(unrecorded, "0.2.0", plain_.public_key(), {.recorded = false});
  const fs::path other_keys = tmp_.path() / "other-keys" / "vesprin-launcher.exe";
  const test::MinisignKey third;
  make_program(other_keys, "0.2.0", other.public_key() + "," + third.public_key());
  const auto test_builds = make_test_builds();
  // "$\n" is a line feed in makensis' texts.
  const fs::path two_lines = tmp_.path() / "two-lines" / "vesprin-launcher.exe";
  make_program(two_lines, "0.2.0", plain_.public_key(), {.endpoint = std::string(ENDPOINT) + "$\\nextra-ca-file "});
  auto with = [&](std::vector<std::string> extra, const std::string& format = "nsis",
                  const std::string& version = "0.2.0") {
    auto a = arguments(plain_, format, version);
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  };
  auto replaced = [&](const std::string& option, const std::string& value, const std::string& format = "nsis") {
    auto a = arguments(plain_, format);
    *(std::find(a.begin(), a.end(), option) + 1) = value;
    return a;
  };
  auto without_host = [&] {
    auto a = arguments(plain_);
    a.erase(std::find(a.begin(), a.end(), "--update-host"), std::find(a.begin(), a.end(), "--update-host") + 2);
    return a;
  };
  struct Case {
    std::string name;
    std::vector<std::string> arguments;
    std::string message;  // a part of the one line of refusal
  };
  const Case cases[] = {
      {"http URL", replaced("--url", "http://127.0.0.1/VesprinLauncherSetup-0.2.0.exe"),
       "the installer URL must be an absolute https URL"},
      {"no URL at all", replaced("--url", "VesprinLauncherSetup-0.2.0.exe"), "absolute https URL"},
      {"version with v", with({}, "nsis", "v0.2.0"), "--version v0.2.0: not a semantic version"},
      {"version with a leading zero", with({}, "nsis", "0.02.0"), "invalid leading zero"},
      {"package of a pre-release", with({}, "wix", "0.2.0-rc.1"), "three numbers only"},
      {"kind the launcher cannot install", with({}, "app"), "invalid choice"},
      {"version published already", with({"--previous", (tmp_.path() / "published-0.2.0.json").string()}),
       "published-0.2.0.json: version 0.2.0 is not greater than the version published there, 0.2.0"},
      {"version older than the published one",
       with({"--previous", (tmp_.path() / "published-0.2.0.json").string()}, "nsis", "0.1.4"),
       "published-0.2.0.json: version 0.1.4 is not greater"},
      {"unreadable previous manifest", with({"--previous", (tmp_.path() / "published-broken.json").string()}),
       "published-broken.json: "},
      {"program of another version", replaced("--program", older.string()),
       "older/vesprin-launcher.exe: its version information names 0.1.3"},
      {"program that is no program", replaced("--program", (tmp_.path() / "not-a-program.exe").string()),
       "not-a-program.exe: not a Windows program"},
      {"program cut short", replaced("--program", (tmp_.path() / "cut-short.exe").string()), "cut-short.exe: "},
      {"missing program", replaced("--program", (tmp_.path() / "nothing.exe").string()),
       "nothing.exe: program file not found"},
      {"public key of another pair", with({"-p", other.public_key_path().string()}),
       "vesprin-launcher.exe: does not carry the signing key " + key_id(other) + " (it carries " + key_id(plain_) +
           ")"},
      {"secret key of another pair", replaced("-s", other.secret_key_path().string()),
       "does not carry the signing key " + key_id(other)},
      {"program carrying only other keys", replaced("--program", other_keys.string()),
       "does not carry the signing key " + key_id(plain_) + " (it carries " + key_id(other) + ", " + key_id(third) +
           ")"},
      {"package offered at the installer program's URL", replaced("--url", url_of("nsis"), "wix"),
       "offers VesprinLauncherSetup-0.2.0.exe, not the wix installer of this release, VesprinLauncher-0.2.0.msi"},
      {"installer program offered at the package's URL", replaced("--url", url_of("wix")),
       "offers VesprinLauncher-0.2.0.msi, not the nsis installer of this release, VesprinLauncherSetup-0.2.0.exe"},
      {"URL of another version's installer", replaced("--url", url_of("nsis", "0.1.9")),
       "offers VesprinLauncherSetup-0.1.9.exe, not the nsis installer"},
      {"program built before its settings were recorded", replaced("--program", unrecorded.string()),
       "unrecorded/vesprin-launcher.exe: its version information does not record UpdateEndpoint"},
      {"program for another update host", replaced("--program", test_builds.other_host.string()),
       "built for the update endpoint https://updates.example.org/vesprin-test/launcher/latest.json, not " +
           std::string(ENDPOINT) + " (a test release is made with --test-release)"},
      {"program trusting a test CA", replaced("--program", test_builds.test_ca.string()),
       "trusts the test CA Z:\\tests\\ca.pem (a test release is made with --test-release)"},
      {"program with a developer's fallback folder", replaced("--program", test_builds.fallback.string()),
       "reads a developer's fallback folder, /home/dev/game (a test release"},
      {"program recording a line break", replaced("--program", two_lines.string()),
       "two-lines/vesprin-launcher.exe: its version information records a control character in UpdateEndpoint"},
      {"no update host to check the program against", without_host(), "--update-host: the update host"},
      {"test CA for a program built elsewhere", with({"--test-release", "ca.pem"}),
       "--test-release ca.pem: the test CA goes into a program this tool builds"},
      {"spare key for a program built elsewhere", with({"--carry-key", other.public_key_path().string()}),
       "the keys go into a program this tool builds"},
      {"missing spare key", with({"--carry-key", (tmp_.path() / "nothing.pub").string()}),
       "nothing.pub: public key file not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto output = run(TOOL.string(), c.arguments);
    EXPECT_NE(output.exit_code, 0);
    EXPECT_NE(output.standard_error.find("vesprin-release: "), std::string::npos) << output.standard_error;
    EXPECT_NE(output.standard_error.find(c.message), std::string::npos) << output.standard_error;
    // One line of its own, and no stack trace.
    EXPECT_EQ(output.standard_error.find("Traceback"), std::string::npos) << output.standard_error;
    EXPECT_TRUE(output.standard_output.empty());
    EXPECT_FALSE(fs::exists(output_));
  }
  // A version greater than the published one is taken.
  expect_release(run(TOOL.string(), with({"--previous", (tmp_.path() / "published-0.1.3.json").string()})), "nsis",
                 plain_);
}

// --installer: an installer made elsewhere, signed and offered as it is,
// with -o naming the manifest, checked by the launcher's own code; its URL
// names a file of the offered format's kind.
TEST_F(ReleaseToolTest, InstallerMadeElsewhere) {
  const std::string installer = "MZ" + std::string(20'000, '\x5A');
  write_file(tmp_.path() / "setup.exe", installer);
  const fs::path manifest = tmp_.path() / "latest.json";
  std::vector<std::string> args = installer_arguments(tmp_.path() / "setup.exe", manifest);
  const auto output = run(TOOL.string(), args);
  ASSERT_EQ(output.exit_code, 0) << output.standard_error;
  EXPECT_EQ(output.standard_output, plain_.public_key() + "\n");
  const auto read = updater::parse_release_manifest(read_file(manifest));
  ASSERT_TRUE(read.has_value());
  const auto entry = updater::release_for_platform(*read, "windows-x86_64");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->format, "nsis");
  EXPECT_TRUE(updater::verify_update(bytes_of(installer), entry->signature, plain_.public_key(), {"0.2.0", "nsis"}));
  fs::remove(manifest);

  struct Case {
    std::string name, url, format, message;
  };
  for (const Case& c : {
           Case{"http URL", "http://127.0.0.1/setup.exe", "nsis", "must be an absolute https URL"},
           Case{"package offered as an installer program", "https://127.0.0.1/setup.msi", "nsis",
                "offers setup.msi as the nsis installer, whose file name ends in .exe"},
           Case{"installer program offered as a package", URL, "wix",
                "offers VesprinLauncherSetup-0.2.0.exe as the wix installer, whose file name ends in .msi"},
           Case{"URL without a file name", "https://127.0.0.1/launcher/", "nsis", "offers no file"},
       }) {
    SCOPED_TRACE(c.name);
    auto refused_args = args;
    *(std::find(refused_args.begin(), refused_args.end(), URL)) = c.url;
    refused_args.insert(refused_args.end(), {"--format", c.format});
    const auto refused = run(TOOL.string(), refused_args);
    EXPECT_NE(refused.exit_code, 0);
    EXPECT_NE(refused.standard_error.find(c.message), std::string::npos) << refused.standard_error;
    EXPECT_FALSE(fs::exists(manifest));
  }
}

// A test release publishes what a player release refuses: a program of
// another update host, with a test CA or a developer's fallback folder,
// and says what it publishes.
TEST_F(ReleaseToolTest, TestReleaseTakesTestBuilds) {
  const auto builds = make_test_builds();
  for (const fs::path& program : {builds.other_host, builds.test_ca, builds.fallback}) {
    SCOPED_TRACE(program.parent_path().filename().string());
    fs::remove_all(output_);
    fs::copy_file(program, program_, fs::copy_options::overwrite_existing);
    auto args = arguments(plain_);
    args.push_back("--test-release");
    const auto output = run(TOOL.string(), args);
    expect_release(output, "nsis", plain_);
    EXPECT_NE(output.standard_error.find("vesprin-release: test release: "), std::string::npos)
        << output.standard_error;
    EXPECT_NE(read_file(output_ / "rebuild.json").find("\"test_release\": true"), std::string::npos);
  }
}

// A program may carry several update keys: the release is signed with one
// of them.
TEST_F(ReleaseToolTest, SignsWithAnyKeyTheProgramCarries) {
  const test::MinisignKey other;
  make_program(program_, "0.2.0", other.public_key() + "," + plain_.public_key());
  expect_release(run(TOOL.string(), arguments(plain_)), "nsis", plain_);
}

// Every program the tool starts is a stand-in first on PATH that notes its
// environment and then runs the real one.
class Recorder {
 public:
  explicit Recorder(const fs::path& folder) : bin_(folder / "bin"), notes_(folder / "notes") {
    fs::create_directories(notes_);
  }

  void stand_in(const std::string& name, const std::string& real, const std::string& before_exec = "") {
    write_file(bin_ / name, "#!/bin/sh\nenv > '" + notes_.string() + "/" + name + ".'$$'.env'\n" + before_exec +
                                "exec " + real + " \"$@\"\n");
    fs::permissions(bin_ / name, fs::perms::owner_all);
  }

  [[nodiscard]] std::string path() const { return bin_.string() + ":" + std::getenv("PATH"); }

  // The environments noted, by the file each went to.
  [[nodiscard]] std::map<std::string, std::string> environments() const {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(notes_)) {
      found[entry.path().filename().string()] = read_file(entry.path());
    }
    return found;
  }

 private:
  fs::path bin_, notes_;
};

// Each password reaches only the program that needs it: minisign's on its
// standard input, the certificate's in osslsigncode's password file;
// neither is in the environment of any program the tool starts, and
// minisign's prompt is not shown.
TEST_F(ReleaseToolTest, PasswordsReachOnlyTheirOwnProgram) {
  const CodeSigning code;
  const test::MinisignKey locked({.password = "minisign-s3cret"});
  make_program(program_, "0.2.0", locked.public_key());
  Recorder recorder(tmp_.path());
  for (const char* name : {"minisign", "makensis", "wixl", "osslsigncode"}) {
    recorder.stand_in(name, "/usr/bin/" + std::string(name));
  }
  recorder.stand_in("vesprin-release-check", VESPRIN_RELEASE_CHECK);
  auto args = arguments(locked);
  *(std::find(args.begin(), args.end(), "--release-check") + 1) =
      (tmp_.path() / "bin" / "vesprin-release-check").string();
  args.insert(args.end(), {"--authenticode-pkcs12", code.pkcs12().string()});
  const auto output = run(TOOL.string(), args,
                          {{"VESPRIN_RELEASE_PASSWORD", "minisign-s3cret"},
                           {"VESPRIN_AUTHENTICODE_PASSWORD", CodeSigning::password()},
                           {"PATH", recorder.path()}});
  expect_release(output, "nsis", locked, /*authenticode=*/true);
  EXPECT_EQ(output.standard_error.find("Password"), std::string::npos) << output.standard_error;

  const auto environments = recorder.environments();
  for (const char* name : {"minisign", "makensis", "wixl", "osslsigncode", "vesprin-release-check"}) {
    EXPECT_TRUE(std::any_of(environments.begin(), environments.end(),
                            [&](const auto& e) { return e.first.starts_with(std::string(name) + "."); }))
        << name << " was not run";
  }
  for (const auto& [file, environment] : environments) {
    SCOPED_TRACE(file);
    for (const std::string& secret :
         std::vector<std::string>{"minisign-s3cret", CodeSigning::password(),
                                  "VESPRIN_RELEASE_PASSWORD=", "VESPRIN_AUTHENTICODE_PASSWORD="}) {
      EXPECT_EQ(environment.find(secret), std::string::npos) << secret;
    }
  }
}

// The certificate's password file is removed when the tool is ended by
// SIGTERM (a cancelled CI job), SIGHUP or SIGINT while osslsigncode runs;
// the tool ends the program it was running and writes no latest.json.
TEST_F(ReleaseToolTest, PasswordFileGoesWhenTheToolIsStopped) {
  const CodeSigning code;
  for (const auto& [name, number] : {std::pair{"TERM", 15}, std::pair{"HUP", 1}, std::pair{"INT", 2}}) {
    SCOPED_TRACE(name);
    const test::TempDir folder{"vesprin-release-stop-"};
    Recorder recorder(folder.path());
    const fs::path noted = folder.path() / "password-file";
    // osslsigncode notes its password file, then has its parent (the tool)
    // stopped, and waits to be ended.
    recorder.stand_in("osslsigncode", "/usr/bin/osslsigncode",
                      "while [ $# -gt 0 ]; do [ \"$1\" = -readpass ] && printf %s \"$2\" > '" + noted.string() +
                          "'; shift; done\n[ -s '" + noted.string() + "' ] && kill -" + name +
                          " $PPID\nexec sleep 20\n");
    auto args = arguments(plain_);
    args.insert(args.end(), {"--authenticode-pkcs12", code.pkcs12().string()});
    const auto output = run(TOOL.string(), args,
                            {{"VESPRIN_AUTHENTICODE_PASSWORD", CodeSigning::password()}, {"PATH", recorder.path()}});
    EXPECT_EQ(output.exit_code, 128 + number) << output.standard_error;
    EXPECT_NE(output.standard_error.find(std::string("stopped by SIG") + name), std::string::npos)
        << output.standard_error;
    ASSERT_TRUE(fs::exists(noted));
    const fs::path password_file = read_file(noted);
    EXPECT_FALSE(password_file.empty());
    EXPECT_FALSE(fs::exists(password_file)) << password_file;
    EXPECT_FALSE(fs::exists(password_file.parent_path())) << password_file.parent_path();
    EXPECT_FALSE(fs::exists(output_ / "latest.json"));
  }
}

// Staged releases: the options write latest.json's rollout, and the
// rollout command changes a published one in place, widening, halting or
// ending it but never narrowing it, with every result read back by the
// launcher's own reader.
TEST_F(ReleaseToolTest, StagedReleases) {
  write_file(tmp_.path() / "setup.exe", "MZ" + std::string(5'000, '\x33'));
  const fs::path manifest = tmp_.path() / "latest.json";
  const auto publish = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = installer_arguments(tmp_.path() / "setup.exe", manifest);
    args.insert(args.end(), extra.begin(), extra.end());
    return run(TOOL.string(), args);
  };
  const auto change = [&](std::vector<std::string> extra) {
    std::vector<std::string> args{"rollout", manifest.string(), "--release-check", VESPRIN_RELEASE_CHECK};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(TOOL.string(), args);
  };
  // The rollout latest.json holds now, as the launcher reads it.
  const auto rollout = [&]() -> std::string {
    const auto read = updater::parse_release_manifest(read_file(manifest));
    if (!read) return "invalid: " + read.error().message;
    if (!read->rollout) return "every machine";
    std::string text = "percent " + std::to_string(read->rollout->percent);
    if (read->rollout->hours) text += ", " + std::to_string(*read->rollout->hours) + " hours";
    return text;
  };
  const auto start_of = [&]() { return updater::parse_release_manifest(read_file(manifest)).value().rollout->start; };

  ASSERT_EQ(publish({}).exit_code, 0);
  EXPECT_EQ(rollout(), "every machine");
  ASSERT_EQ(publish({"--rollout-percent", "10"}).exit_code, 0);
  EXPECT_EQ(rollout(), "percent 10");
  ASSERT_EQ(publish({"--rollout-hours", "48"}).exit_code, 0);
  EXPECT_EQ(rollout(), "percent 100, 48 hours");
  ASSERT_EQ(publish({"--rollout-percent", "20", "--rollout-hours", "24"}).exit_code, 0);
  EXPECT_EQ(rollout(), "percent 20, 24 hours");
  // The share starts growing at the release's publication.
  const auto published = updater::parse_release_manifest(read_file(manifest)).value();
  EXPECT_EQ(published.rollout->start,
            updater::to_sys_seconds(updater::parse_rfc3339(published.pub_date.value()).value()));

  for (const std::vector<std::string>& refused : {std::vector<std::string>{"--rollout-percent", "101"},
                                                  {"--rollout-percent", "-1"},
                                                  {"--rollout-percent", "5.5"},
                                                  {"--rollout-hours", "0"},
                                                  {"--rollout-hours", "x"}}) {
    SCOPED_TRACE(refused.front() + " " + refused.back());
    fs::remove(manifest);
    const auto output = publish(refused);
    EXPECT_NE(output.exit_code, 0);
    EXPECT_FALSE(fs::exists(manifest));
  }

  // A release at 10 percent, widened, halted and ended.
  ASSERT_EQ(publish({"--rollout-percent", "10"}).exit_code, 0);
  const std::string before = read_file(manifest);
  struct Step {
    std::vector<std::string> arguments;
    std::string expected;  // the rollout after it, or "refused: " and a part of the one line
  };
  const Step steps[] = {
      {{"--percent", "5"}, "refused: offered to 10% of the machines now; --percent 5 would narrow it"},
      {{"--percent", "101"}, "refused: the share is an integer from 0 to 100"},
      {{"--hours", "5"}, "refused: one of the arguments --halt --full --percent is required"},
      {{"--halt", "--hours", "5"}, "refused: --hours goes with --percent"},
      {{"--halt", "--full"}, "refused: not allowed with argument"},
      {{"--percent", "10", "--hours", "5"}, "refused: nothing to grow over --hours"},
      {{"--percent", "10"}, "percent 10"},
      {{"--percent", "40"}, "percent 40"},
      // From 40 now to 80 in about 10 hours: a ramp that started 10 hours
      // ago and ends in 10.
      {{"--percent", "80", "--hours", "10"}, "percent 80, 20 hours"},
      {{"--percent", "90"}, "percent 90"},
      {{"--halt"}, "percent 0"},
      {{"--percent", "20"}, "percent 20"},
      {{"--full"}, "every machine"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.arguments.front());
    const std::string previous = read_file(manifest);
    const auto output = change(step.arguments);
    if (step.expected.starts_with("refused: ")) {
      EXPECT_NE(output.exit_code, 0);
      EXPECT_NE(output.standard_error.find(step.expected.substr(9)), std::string::npos) << output.standard_error;
      EXPECT_EQ(output.standard_error.find("Traceback"), std::string::npos) << output.standard_error;
      EXPECT_EQ(read_file(manifest), previous);
      continue;
    }
    EXPECT_EQ(output.exit_code, 0) << output.standard_error;
    EXPECT_EQ(rollout(), step.expected);
    if (step.expected == "percent 80, 20 hours") {
      const auto start = start_of();
      ASSERT_TRUE(start.has_value());
      const auto behind = std::chrono::system_clock::now() - *start;
      EXPECT_GT(behind, std::chrono::hours(10) - std::chrono::minutes(1));
      EXPECT_LT(behind, std::chrono::hours(10) + std::chrono::minutes(1));
    }
  }
  // Everything but the rollout is as it was published.
  auto without_rollout = [](std::string text) {
    return std::regex_replace(text, std::regex(R"(\s*"rollout": \{[^}]*\},)"), "");
  };
  EXPECT_EQ(without_rollout(read_file(manifest)), without_rollout(before));

  // A latest.json the launcher would refuse is left alone.
  const std::string broken = R"({"version": "0.2.0", "rollout": {"percent": 10, "hours": 3}, "url": )"
                             R"("https://127.0.0.1/s.exe", "signature": "c2ln", "format": "nsis"})";
  write_file(manifest, broken);
  const auto output = change({"--percent", "50"});
  EXPECT_NE(output.exit_code, 0);
  EXPECT_NE(output.standard_error.find("`rollout.hours` needs `rollout.start`"), std::string::npos)
      << output.standard_error;
  EXPECT_EQ(read_file(manifest), broken);
}

TEST_F(ReleaseToolTest, HelpTellsHowTheLauncherJudgesSignatures) {
  const auto output = run(TOOL.string(), {"--help"});
  EXPECT_EQ(output.exit_code, 0);
  for (const char* text : {"--program", "--authenticode-pkcs12", "--password-env", "--previous", "--test-release",
                           "--rebuild", "a plain minisign signature is refused", "--rollout-percent", "--rollout-hours",
                           "vesprin-release rollout LATEST_JSON"}) {
    EXPECT_NE(output.standard_output.find(text), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace vesprin
