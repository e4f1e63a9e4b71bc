#include "platform/system_proxy.hpp"

#include "base/win32/windows.hpp"

#include <winhttp.h>

#include <algorithm>
#include <memory>

#include "platform/win32/utf16.hpp"

namespace vesprin::platform {
namespace {

std::optional<std::string> utf8(const wchar_t* text) {
  if (text == nullptr) return std::nullopt;
  return win32::narrow(text);
}

// The current user's Internet settings; WinHTTP hands their texts out to be
// freed with GlobalFree.
class UserSettings {
 public:
  UserSettings() {
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config_)) config_ = {};
  }
  ~UserSettings() {
    for (wchar_t* text : {config_.lpszAutoConfigUrl, config_.lpszProxy, config_.lpszProxyBypass}) {
      if (text != nullptr) GlobalFree(text);
    }
  }
  UserSettings(const UserSettings&) = delete;
  UserSettings& operator=(const UserSettings&) = delete;

  [[nodiscard]] bool automatic() const { return config_.fAutoDetect || config_.lpszAutoConfigUrl != nullptr; }
  [[nodiscard]] bool detect() const { return config_.fAutoDetect != FALSE; }
  [[nodiscard]] const wchar_t* script_url() const { return config_.lpszAutoConfigUrl; }
  [[nodiscard]] std::optional<std::string> proxy() const { return utf8(config_.lpszProxy); }
  [[nodiscard]] std::optional<std::string> bypass() const { return utf8(config_.lpszProxyBypass); }

 private:
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config_{};
};

struct InternetHandleDeleter {
  void operator()(void* handle) const { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetHandleDeleter>;

// What a configuration script said for one address.
struct ScriptAnswer {
  bool answered = false;             // a script was found and run
  std::optional<std::string> proxy;  // its proxy; nothing for DIRECT
};

// Automatic detection and the configured script, through WinHTTP, which
// downloads and runs the script (and caches it, as Windows does).
ScriptAnswer ask_script(const UserSettings& settings, const ProxyTarget& target, std::chrono::milliseconds time_limit) {
  const auto url = win32::widen(target.url);
  if (!url) return {};
  InternetHandle session(
      WinHttpOpen(L"", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return {};
  const int limit = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(time_limit.count(), 1, 60'000));
  WinHttpSetTimeouts(session.get(), limit, limit, limit, limit);

  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (settings.detect()) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (settings.script_url() != nullptr) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = settings.script_url();
  }
  // A script on an intranet server may ask for the user's Windows logon.
  options.fAutoLogonIfChallenged = TRUE;

  WINHTTP_PROXY_INFO info{};
  if (!WinHttpGetProxyForUrl(session.get(), url->c_str(), &options, &info)) return {};
  ScriptAnswer answer{true, std::nullopt};
  if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
    if (const auto list = utf8(info.lpszProxy)) answer.proxy = proxy_from_list(*list, target.scheme);
  }
  if (info.lpszProxy != nullptr) GlobalFree(info.lpszProxy);
  if (info.lpszProxyBypass != nullptr) GlobalFree(info.lpszProxyBypass);
  return answer;
}

}  // namespace

std::optional<std::string> system_proxy(const ProxyTarget& target, std::chrono::milliseconds time_limit) {
  const UserSettings settings;
  // Windows tries the automatic configuration first; the fixed proxy serves
  // when none is set or none can be found.
  if (settings.automatic()) {
    const auto answer = ask_script(settings, target, time_limit);
    if (answer.answered) return answer.proxy;
  }
  const auto list = settings.proxy();
  if (!list) return std::nullopt;
  if (const auto bypass = settings.bypass(); bypass && bypasses_proxy(*bypass, target.scheme, target.host))
    return std::nullopt;
  return proxy_from_list(*list, target.scheme);
}

}  // namespace vesprin::platform
