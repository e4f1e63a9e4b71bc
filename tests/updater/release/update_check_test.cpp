/*
 * Runs the quick version check and the facility's update check against a local HTTPS test server
 * and compares their results as single lines of text. In the main table both checks read the same
 * body: the quick one takes just the version, the facility demands a complete manifest and turns
 * it into a PendingUpdate or no update. Further tests cover the requests sent, staged releases,
 * fallback between addresses and address templates. Clock, machine identifier and executable path
 * are replaced through the settings where a test needs them fixed. The server records its
 * requests, so checks on them follow the calls they count.
 */
#include "updater/release/update_check.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "build_config.hpp"
#include "support/https_server.hpp"
#include "updater/release/manifests.hpp"
#include "updater/release/rfc3339.hpp"
#include "updater/release/rollout.hpp"
#include "updater/release/update_flow.hpp"

namespace vesprin::updater {
namespace {

using namespace std::chrono_literals;
using test::TestServer;

SemVer version(std::string_view text) { return parse_semver(text).value(); }

// The search resumes behind the inserted text, so a `to` that itself contains `from` is not
// expanded again. `from` must not be empty, as an empty string is found at every position.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

std::string describe(const Expected<SemVer>& result) {
  return result ? "version " + result->to_string() : "error: " + result.error().message;
}

// Three outcomes, outer layer first: the check failed, it succeeded with nothing to offer, or it
// found an update. `**result` unwraps the Expected and then the optional, so both tests have to
// come before it.
std::string describe(const Expected<std::optional<PendingUpdate>>& result) {
  if (!result) return "error: " + result.error().message;
  if (!*result) return "no update";
  const PendingUpdate& u = **result;
  return "update " + u.version + " " + std::string(installer_kind_name(u.installer_kind)) + " " + u.installer_url +
         " " + u.signature;
}

// The texts of the JSON reader are its own; the checks only pass them on.
std::string quick_json_error(std::string_view body) { return "error: " + parse_latest_manifest(body).error().message; }

// One entry without the surrounding `platforms` object, so that cases can put neighbours beside
// it.
const std::string kWinEntry =
    R"("windows-x86_64": {"url": "https://dl.invalid/setup.exe", "signature": "c2ln", "format": "nsis"})";

// One answer of the server and the text each check should make of it. Cases use designated
// initialisers, which must follow the order of declaration; fields with defaults can be left out.
struct ManifestCase {
  std::string name;
  int status = 200;
  std::string body;
  std::string quick;     // describe(fetch_latest_version); "{url}" = the case's address
  std::string facility;  // describe(check_for_update from 0.1.3); a final "*" = prefix
  std::chrono::milliseconds delay{0};
  std::chrono::milliseconds limit{30s};
  int redirects = 0;
};

// The two expectations differ where one check is stricter. The current version alone satisfies the
// quick check, yet the facility reports the absent `url`, so completeness comes before the
// comparison of versions. A 204 gives the quick check an empty text and so a JSON error, while the
// facility takes it as no update. A leading v stops the quick check and is removed by the
// facility.
std::vector<ManifestCase> manifest_cases() {
  // Version order against 0.1.3: 0.1.3-rc.1 comes before it, so nothing is offered; 0.1.3+1 counts
  // as newer, so build metadata takes part in the comparison although SemVer gives it no weight in
  // precedence. Ten redirects are followed and an eleventh is refused, with {url}/10 named in the
  // error.
  return {
      // The quick check ends here; the facility wants a complete manifest.
      {.name = "up to date",
       .body = R"({"version": "0.1.3"})",
       .quick = "version 0.1.3",
       .facility = "error: the `url` field was not set on the updater response"},
      {.name = "up to date, complete",
       .body = R"({"version": "0.1.3", "platforms": {)" + kWinEntry + "}}",
       .quick = "version 0.1.3",
       .facility = "no update"},
      {.name = "status 404",
       .status = 404,
       .body = "missing",
       .quick = "error: HTTP status client error (404 Not Found) for url ({url})",
       .facility = "error: Could not fetch a valid release JSON from the remote"},
      {.name = "status 500",
       .status = 500,
       .body = "oops",
       .quick = "error: HTTP status server error (500 Internal Server Error) for url ({url})",
       .facility = "error: Could not fetch a valid release JSON from the remote"},
      {.name = "status 204", .status = 204, .body = "", .quick = quick_json_error(""), .facility = "no update"},
      {.name = "answer later than the limit",
       .body = R"({"version": "0.2.0"})",
       .quick = "error: error sending request for url ({url})",
       .facility = "error: error sending request for url ({url})",
       .delay = 9s,
       .limit = 2s},
      {.name = "eleven redirects",
       .body = R"({"version": "0.2.0"})",
       .quick = "error: error following redirect for url ({url}/10)",
       .facility = "error: error following redirect for url ({url}/10)",
       .redirects = 11},
      {.name = "ten redirects",
       .body = R"({"version": "0.2.0", "platforms": {)" + kWinEntry + "}}",
       .quick = "version 0.2.0",
       .facility = "update 0.2.0 nsis https://dl.invalid/setup.exe c2ln",
       .redirects = 10},
      {.name = "invalid JSON",
       .body = R"({"version": "0.2.0")",
       .quick = quick_json_error(R"({"version": "0.2.0")"),
       .facility = "error: error decoding response body"},
      {.name = "version only",
       .body = R"({"version": "0.2.0"})",
       .quick = "version 0.2.0",
       .facility = "error: the `url` field was not set on the updater response"},
      {.name = "no entry for windows-x86_64",
       .body =
           R"({"version": "0.2.0", "platforms": {"windows-aarch64": {"url": "https://dl.invalid/a.exe", "signature": "c2ln", "format": "nsis"}}})",
       .quick = "version 0.2.0",
       .facility = "error: the platform `windows-x86_64` was not found on the response "
                   "`platforms` object"},
      {.name = "zip in another entry",
       .body = R"({"version": "0.2.0", "platforms": {)" + kWinEntry +
               R"(, "linux-x86_64": {"url": "https://dl.invalid/a.zip", "signature": "c2ln", "format": "zip"}}})",
       .quick = "version 0.2.0",
       .facility = "error: Unkown updater format, expected one of 'nsis', 'wix', 'app' or 'appimage'"},
      {.name = "pub_date without time",
       .body = R"({"version": "0.2.0", "pub_date": "2025-01-31", "platforms": {)" + kWinEntry + "}}",
       .quick = "version 0.2.0",
       .facility = "error: invalid value for `pub_date`: *"},
      {.name = "extra keys at every level",
       .body = R"({"channel": "beta", "version": "0.2.0", "platforms": {"windows-x86_64": )"
               R"({"url": "https://dl.invalid/setup.msi", "size": 1000, "signature": "c2ln", "format": "WiX"}},)"
               R"( "extra": {"nested": [1, 2, {"deep": null}]}})",
       .quick = "version 0.2.0",
       .facility = "update 0.2.0 wix https://dl.invalid/setup.msi c2ln"},
      {.name = "top-level installer",
       .body = R"({"version": "0.2.0", "url": "https://dl.invalid/top.exe", "signature": "dG9w", "format": "NSIS"})",
       .quick = "version 0.2.0",
       .facility = "update 0.2.0 nsis https://dl.invalid/top.exe dG9w"},
      {.name = "v prefix",
       .body = R"({"version": "v0.2.0", "platforms": {)" + kWinEntry + "}}",
       .quick = "error: unexpected character 'v' while parsing major version number",
       .facility = "update 0.2.0 nsis https://dl.invalid/setup.exe c2ln"},
      {.name = "build metadata",
       .body = R"({"version": "0.1.3+1", "platforms": {)" + kWinEntry + "}}",
       .quick = "version 0.1.3+1",
       .facility = "update 0.1.3+1 nsis https://dl.invalid/setup.exe c2ln"},
      {.name = "pre-release of the current version",
       .body = R"({"version": "0.1.3-rc.1", "platforms": {)" + kWinEntry + "}}",
       .quick = "version 0.1.3-rc.1",
       .facility = "no update"},
      {.name = "older",
       .body = R"({"version": "0.1.2", "platforms": {)" + kWinEntry + "}}",
       .quick = "version 0.1.2",
       .facility = "no update"},
      {.name = "invalid facility version",
       .body = R"({"version": "0.2", "platforms": {}})",
       .quick = "error: unexpected end of input while parsing minor version number",
       .facility = "error: unexpected end of input while parsing minor version number"},
  };
}

TEST(UpdateCheck, BothChecksBoundTheManifest) {
  // 1u << 20 is 1,048,576 bytes, or 1 MiB; a build configured with another limit fails here.
  EXPECT_EQ(MAX_MANIFEST_BYTES, 1u << 20);  // the default build setting
  const auto settings = default_update_flow_settings();
  // The two checks hold separate HTTP settings, so the bound has to be present in each.
  EXPECT_EQ(settings.quick_check_http.max_body_bytes, MAX_MANIFEST_BYTES);
  EXPECT_EQ(settings.check.http.max_body_bytes, MAX_MANIFEST_BYTES);
}

TEST(UpdateCheck, ManifestCases) {
  TestServer server;
  const auto cases = manifest_cases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const ManifestCase& c = cases[i];
    // One server answers for the whole table, so each case gets a path of its own from its index.
    const std::string path = "/case/" + std::to_string(i);
    // With redirects the body sits at the end of the chain while the checks are given its start;
    // without them the two are the same path.
    const std::string final_path = c.redirects > 0 ? path + "/final" : path;
    if (c.delay.count() > 0) {
      server.serve_slowly(final_path, c.delay, c.status, c.body);
    } else {
      server.serve(final_path, c.status, c.body);
    }
    if (c.redirects > 0) server.redirect_chain(path, c.redirects, final_path);
    const std::string url = server.url(path);

    // Changes just the certificate file, needed to accept the test server's certificate, and the
    // limits; everything else latest_version_http_options() sets stays under test.
    HttpOptions quick_options = latest_version_http_options();
    quick_options.extra_ca_file = server.ca_file();
    quick_options.head_timeout = c.limit;
    // Head and body have a limit each here, while the facility below has one for the whole
    // request; the late case, 9 seconds against 2, must run into either.
    quick_options.body_timeout = c.limit;
    EXPECT_EQ(describe(fetch_latest_version(url, quick_options)), replace_all(c.quick, "{url}", url)) << c.name;

    UpdateConfig config;
    config.manifest_urls = {url};
    UpdateCheckSettings settings;
    settings.http.extra_ca_file = server.ca_file();
    settings.http.total_timeout = c.limit;
    const std::string got = describe(check_for_update(version("0.1.3"), config, settings));
    const std::string expected = replace_all(c.facility, "{url}", url);
    // A final star asks for a prefix match: the pub_date case leaves the parser's reason open.
    if (expected.ends_with('*')) {
      EXPECT_TRUE(got.starts_with(expected.substr(0, expected.size() - 1))) << c.name << ": " << got;
    } else {
      EXPECT_EQ(got, expected) << c.name;
    }
  }
}

TEST(UpdateCheck, RequestsCarryOnlyTheirOwnHeaders) {
  TestServer server;
  server.serve("/latest.json", 200, R"({"version": "0.2.0", "platforms": {)" + kWinEntry + "}}");
  HttpOptions quick = latest_version_http_options();
  quick.extra_ca_file = server.ca_file();
  ASSERT_TRUE(fetch_latest_version(server.url("/latest.json"), quick));
  UpdateConfig config;
  config.manifest_urls = {server.url("/latest.json")};
  UpdateCheckSettings settings;
  settings.http.extra_ca_file = server.ca_file();
  ASSERT_TRUE(check_for_update(version("0.1.3"), config, settings));

  // The calls above ran one after the other, so index 0 is the quick check and index 1 the
  // facility. The size is asserted before either is read.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Accept"), "*/*");
  EXPECT_EQ(requests[1].header("Accept"), "application/json");
  for (const auto& request : requests) {
    EXPECT_EQ(request.header("User-Agent"), std::nullopt);
    EXPECT_EQ(request.headers.size(), 2u);  // Host and Accept
  }
}

TEST(UpdateCheck, FillsThePendingUpdate) {
  TestServer server;
  server.serve("/latest.json", 200,
               R"({"version": "vv1.0.0-rc.2+b.7", "notes": "Mejoras", )"
               R"("pub_date": "2025-01-31T18:00:00Z", "platforms": {)" +
                   kWinEntry + "}}");
  UpdateConfig config;
  config.manifest_urls = {server.url("/latest.json")};
  config.public_key = "a2V5";
  UpdateCheckSettings settings;
  settings.http.extra_ca_file = server.ca_file();
  const auto result = check_for_update(version("0.1.3"), config, settings);
  // The first operand is true when the check succeeded, the second when it also offered something;
  // the dereference below needs both.
  ASSERT_TRUE(result && *result) << describe(result);
  const PendingUpdate& update = **result;
  // Both leading v's are gone, while the pre-release and build parts are kept.
  EXPECT_EQ(update.version, "1.0.0-rc.2+b.7");
  EXPECT_EQ(update.running_version, "0.1.3");
  EXPECT_EQ(update.installer_url, "https://dl.invalid/setup.exe");
  EXPECT_EQ(update.signature, "c2ln");
  EXPECT_EQ(update.installer_kind, InstallerKind::Nsis);
  EXPECT_EQ(update.release_notes, "Mejoras");
  EXPECT_EQ(update.publication_date, "2025-01-31T18:00:00Z");
  EXPECT_EQ(update.request_time_limit, std::nullopt);
  EXPECT_TRUE(update.extra_headers.empty());
  EXPECT_EQ(update.config.manifest_urls, config.manifest_urls);
  EXPECT_EQ(update.config.public_key, "a2V5");
  // The config above leaves the install style alone, so this is its default, carried over with the
  // addresses and the key.
  EXPECT_EQ(update.config.install_style, InstallStyle::Passive);
}

// A staged release is offered by the facility's check to the machines whose
// place is below the share at the time of the check, and to no other; the
// request is the same for all (nothing about the machine is sent).
TEST(UpdateCheck, StagedReleaseIsOfferedBelowTheShareOnly) {
  TestServer server;
  // 50 percent over 10 hours is 5 points an hour: share 0 at the start, 10 after 2 hours, 50 after
  // 10.
  server.serve("/latest.json", 200,
               R"({"version": "0.2.0", "rollout": {"percent": 50, "start": "2027-01-02T18:00:00Z", "hours": 10},)"
               R"( "platforms": {)" +
                   kWinEntry + "}}");
  UpdateConfig config;
  config.manifest_urls = {server.url("/latest.json")};
  const auto start = to_sys_seconds(parse_rfc3339("2027-01-02T18:00:00Z").value());
  // Two machines, one early and one late in the release's order.
  std::string early, late;
  // Tries names until both bands below have a machine. The version passed to rollout_place must be
  // the manifest's, since a machine's place changes with it.
  for (int i = 0; early.empty() || late.empty(); ++i) {
    const std::string id = "machine-" + std::to_string(i);
    const unsigned place = rollout_place(id, "0.2.0");
    if (place < 10 && early.empty()) early = id;
    // Places 40 to 49 are above the share of 10 reached after 2 hours but below the final 50, so
    // this machine is refused first and offered at 10 hours. The early one, below 10, is already
    // in at 2 hours.
    if (place >= 40 && place < 50 && late.empty()) late = id;
  }
  struct Case {
    const char* name;
    std::optional<std::string> machine;  // nothing: unreadable
    std::chrono::system_clock::time_point now;
    bool offered;
  };
  const Case cases[] = {
      {"early machine before the start", early, start - 1s, false},
      {"early machine after 2 hours (share 10)", early, start + 2h, true},
      {"late machine after 2 hours", late, start + 2h, false},
      {"late machine after 10 hours (share 50)", late, start + 10h, true},
      {"unreadable identifier long after (share 50)", std::nullopt, start + 1000h, false},
  };
  for (const Case& c : cases) {
    UpdateCheckSettings settings;
    settings.http.extra_ca_file = server.ca_file();
    // Replaces the clock, so the result does not depend on the day the test runs. Capturing `c` by
    // reference holds because the settings are gone by the end of the same loop step.
    settings.now = [&c] { return c.now; };
    // The return type is spelled out because the two returns have different types. An unreadable
    // identifier takes the last place, so at a share of 50 the check ends with no update, not with
    // an error.
    settings.machine_id = [&c]() -> Expected<std::string> {
      if (c.machine) return *c.machine;
      return fail("cannot read /etc/machine-id");
    };
    const auto result = check_for_update(version("0.1.3"), config, settings);
    EXPECT_EQ(describe(result), c.offered ? "update 0.2.0 nsis https://dl.invalid/setup.exe c2ln" : "no update")
        << c.name;
  }
  // Holds for offered and refused machines alike, so neither the target nor the number of headers
  // tells them apart.
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.target, "/latest.json");
    EXPECT_EQ(request.headers.size(), 2u);  // Host and Accept
  }
}

TEST(UpdateCheck, TriesAddressesInOrder) {
  TestServer server;
  const std::string good = R"({"version": "0.2.0", "platforms": {)" + kWinEntry + "}}";
  server.serve("/good", 200, good);
  server.serve("/missing", 404, "");
  server.serve("/invalid", 200, R"({"version": "0.2.0"})");
  server.serve("/no-content", 204, "");
  test::RefusingPort refusing;
  const std::string refused = refusing.url("/gone");

  struct Case {
    std::vector<std::string> paths;  // paths on `server`, or "refused"
    std::string expected;
  };
  // A failure passes on to the next address; a usable answer ends the search, and a 204 counts as
  // one. If all fail, the latest recorded error is returned: refused after invalid gives the
  // connection error, the reverse gives the field error. A bad status does not replace an earlier
  // error, so invalid followed by missing still reports the field, and two missing ones leave the
  // general message. An empty list is an error of its own.
  const Case cases[] = {
      {{"refused", "/good"}, "update 0.2.0 nsis https://dl.invalid/setup.exe c2ln"},
      {{"/missing", "/good"}, "update 0.2.0 nsis https://dl.invalid/setup.exe c2ln"},
      {{"/invalid", "/good"}, "update 0.2.0 nsis https://dl.invalid/setup.exe c2ln"},
      {{"/invalid", "refused"}, "error: error sending request for url (" + refused + ")"},
      {{"refused", "/invalid"}, "error: the `url` field was not set on the updater response"},
      {{"/missing", "/missing"}, "error: Could not fetch a valid release JSON from the remote"},
      {{"/invalid", "/missing"}, "error: the `url` field was not set on the updater response"},
      {{"/no-content", "/good"}, "no update"},
      {{}, "error: Updater does not have any endpoints set."},
  };
  for (const Case& c : cases) {
    UpdateConfig config;
    for (const auto& path : c.paths) {
      config.manifest_urls.push_back(path == "refused" ? refused : server.url(path));
    }
    UpdateCheckSettings settings;
    settings.http.extra_ca_file = server.ca_file();
    EXPECT_EQ(describe(check_for_update(version("0.1.3"), config, settings)), c.expected)
        << ::testing::PrintToString(c.paths);
  }
  // One request for each of the first three rows; going on after the 204 would have made it four.
  EXPECT_EQ(server.request_count("/good"), 3u);  // never after a usable manifest
}

TEST(UpdateCheck, NeedsTheExecutablesFolder) {
  UpdateConfig config;
  // A check that ended on this address would report a failed request instead of the messages
  // expected below.
  config.manifest_urls = {"https://127.0.0.1:1/never-asked"};
  UpdateCheckSettings settings;
  // A bare file name has no parent folder, so the path is there but yields no folder.
  settings.executable_path = [] { return Expected<std::filesystem::path>("launcher.exe"); };
  EXPECT_EQ(describe(check_for_update(version("0.1.3"), config, settings)),
            "error: Failed to determine updater package extract path.");
  // Here the lookup itself fails, and its message is passed on unchanged.
  settings.executable_path = [] {
    return Expected<std::filesystem::path>(fail("No such file or directory (os error 2)"));
  };
  EXPECT_EQ(describe(check_for_update(version("0.1.3"), config, settings)),
            "error: No such file or directory (os error 2)");
}

TEST(UpdateCheck, ExpandsAddressTemplates) {
  EXPECT_EQ(encode_version_for_url("0.1.3"), "0.1.3");
  EXPECT_EQ(encode_version_for_url("1.0.0-rc.1+b.2"), "1.0.0-rc.1%2Bb.2");
  // Control characters and each byte outside ASCII are encoded, so a two-byte UTF-8 letter gives
  // two groups, %C3%A9. A space stays as it is.
  EXPECT_EQ(encode_version_for_url("a\x01\x7f\xc3\xa9 "), "a%01%7F%C3%A9 ");
  // The version arrives already encoded and is inserted as given: %2B does not become %252B. Both
  // occurrences of the placeholder are replaced.
  EXPECT_EQ(
      expand_manifest_address("https://h/{{target}}-{{arch}}/{{current_version}}?v={{current_version}}", "0.1.3%2B1"),
      "https://h/windows-x86_64/0.1.3%2B1?v=0.1.3%2B1");
  // The braces may themselves be percent-encoded; both spellings of a placeholder are recognised.
  EXPECT_EQ(
      expand_manifest_address("https://h/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D", "0.1.3"),
      "https://h/windows/x86_64/0.1.3");
  EXPECT_EQ(expand_manifest_address("https://h/vesprin-test/launcher/latest.json", "0.1.3"),
            "https://h/vesprin-test/launcher/latest.json");

  TestServer server;
  // Registered with a plain + although the request carries %2B, so the server matches decoded
  // paths.
  server.serve("/t/windows/x86_64/0.1.3+1", 200, R"({"version": "0.1.3+1", "platforms": {)" + kWinEntry + "}}");
  UpdateConfig config;
  config.manifest_urls = {server.url("/t/{{target}}/{{arch}}/{{current_version}}")};
  UpdateCheckSettings settings;
  settings.http.extra_ca_file = server.ca_file();
  // Equal versions, build part included, mean no update. The text also proves that the expanded
  // address was found, as another path would not have given this manifest.
  EXPECT_EQ(describe(check_for_update(version("0.1.3+1"), config, settings)), "no update");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/t/windows/x86_64/0.1.3%2B1");
}

}  // namespace
}  // namespace vesprin::updater
