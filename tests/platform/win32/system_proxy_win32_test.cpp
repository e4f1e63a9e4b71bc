// The user's proxy settings as the launcher reads them through WinHTTP.
// Each test writes the settings the way the Internet settings dialog
// stores them (the DefaultConnectionSettings record) into a private copy of
// HKEY_CURRENT_USER (RegOverridePredefKey), so that the other programs of
// the test run keep the prefix's own settings. Configuration scripts served
// over HTTP are tried by the launcher's end-to-end tests, which have
// servers.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_proxy.hpp"

namespace vesprin::platform {
namespace {

using namespace std::chrono_literals;

constexpr const wchar_t* CONNECTIONS = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// The flags of the settings record.
constexpr std::uint32_t DIRECT = 1;
constexpr std::uint32_t FIXED_PROXY = 2;
constexpr std::uint32_t SCRIPT = 4;
constexpr std::uint32_t DETECT = 8;

class UserProxySettings : public testing::Test {
 protected:
  void SetUp() override {
    key_path_ = L"Software\\Vesprin Tests\\proxy " + std::to_wstring(GetCurrentProcessId());
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, key_path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr),
        ERROR_SUCCESS);
    ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, key_), ERROR_SUCCESS);
  }
  void TearDown() override {
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(key_);
    RegDeleteTreeW(HKEY_CURRENT_USER, key_path_.c_str());
  }

  // The record: a header (version 0x46, a change counter, the flags), then
  // the proxy list, the bypass list and the script address, each as a
  // length and ANSI text, then fields the launcher does not read.
  void write(std::uint32_t flags, const std::string& proxy, const std::string& bypass, const std::string& script) {
    std::vector<std::uint8_t> record;
    auto number = [&](std::uint32_t value) {
      for (int i = 0; i < 4; ++i) record.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    auto text = [&](const std::string& value) {
      number(static_cast<std::uint32_t>(value.size()));
      record.insert(record.end(), value.begin(), value.end());
    };
    number(0x46);
    number(1);
    number(flags);
    text(proxy);
    text(bypass);
    text(script);
    record.resize(record.size() + 32, 0);
    HKEY connections = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, CONNECTIONS, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &connections, nullptr),
        ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(connections, L"DefaultConnectionSettings", 0, REG_BINARY, record.data(),
                             static_cast<DWORD>(record.size())),
              ERROR_SUCCESS);
    RegCloseKey(connections);
  }

  static std::optional<std::string> proxy_for(const std::string& scheme, const std::string& host) {
    return system_proxy({scheme + "://" + host + "/vesprin-test/launcher/latest.json", scheme, host}, 5s);
  }

  std::wstring key_path_;
  HKEY key_ = nullptr;
};

TEST_F(UserProxySettings, NothingSetMeansADirectConnection) {
  // Without a record Windows detects automatically; no detection answers
  // here, so the connection is direct.
  EXPECT_EQ(proxy_for("https", "updates.vesprin.example"), std::nullopt);
}

TEST_F(UserProxySettings, FixedProxyWithItsBypassList) {
  write(DIRECT | FIXED_PROXY, "proxy.corp:3128", "<local>;*.intranet.corp", "");
  EXPECT_EQ(proxy_for("https", "updates.vesprin.example"), "http://proxy.corp:3128");
  EXPECT_EQ(proxy_for("https", "updates"), std::nullopt);
  EXPECT_EQ(proxy_for("https", "files.intranet.corp"), std::nullopt);
}

TEST_F(UserProxySettings, ProxyPerScheme) {
  write(FIXED_PROXY, "http=plain.corp:80;https=secure.corp:8443", "", "");
  EXPECT_EQ(proxy_for("https", "updates.vesprin.example"), "http://secure.corp:8443");
  EXPECT_EQ(proxy_for("http", "updates.vesprin.example"), "http://plain.corp:80");
}

TEST_F(UserProxySettings, ProxyListKeptButSwitchedOff) {
  write(DIRECT, "proxy.corp:3128", "", "");
  EXPECT_EQ(proxy_for("https", "updates.vesprin.example"), std::nullopt);
}

TEST_F(UserProxySettings, FixedProxyWhenNoScriptCanBeFound) {
  // Automatic detection finds nothing here, and nothing listens where the
  // script should be: the fixed proxy serves, as in Windows.
  write(DETECT | FIXED_PROXY, "proxy.corp:3128", "", "");
  EXPECT_EQ(proxy_for("https", "updates.vesprin.example"), "http://proxy.corp:3128");
  write(SCRIPT | FIXED_PROXY, "proxy.corp:3128", "", "http://127.0.0.1:9/proxy.pac");
  EXPECT_EQ(proxy_for("https", "updates.vesprin.example"), "http://proxy.corp:3128");
  write(SCRIPT, "", "", "http://127.0.0.1:9/proxy.pac");
  EXPECT_EQ(proxy_for("https", "updates.vesprin.example"), std::nullopt);
}

}  // namespace
}  // namespace vesprin::platform
