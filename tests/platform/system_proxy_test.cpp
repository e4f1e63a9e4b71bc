// Windows' proxy and bypass lists as the launcher reads them.
#include "platform/system_proxy.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vesprin::platform {
namespace {

// The order of preference does not depend on the order in the list: "all.corp:2;https=s.corp:1"
// still gives s.corp for https. An entry without a scheme comes next, and the socks entry is taken
// when neither of the others is there.
TEST(ProxyList, TheEntryForTheSchemeThenOneForAllThenSocks) {
  struct Case {
    std::string list;
    std::string scheme;
    // Empty when nothing in the list serves the scheme, as with "http=h.corp:80" asked for https.
    std::optional<std::string> proxy;
  };
  const std::vector<Case> cases = {
      {"proxy.corp:3128", "https", "http://proxy.corp:3128"},
      {"proxy.corp", "https", "http://proxy.corp:80"},
      {"http=h.corp:80;https=s.corp:8443", "https", "http://s.corp:8443"},
      {"http=h.corp:80;https=s.corp:8443", "http", "http://h.corp:80"},
      {"HTTPS=S.corp:1", "https", "http://S.corp:1"},
      {"http=h.corp:80", "https", std::nullopt},
      {"http=h.corp:80 all.corp:8080", "https", "http://all.corp:8080"},
      {"https=s.corp:1;all.corp:2", "https", "http://s.corp:1"},
      {"all.corp:2;https=s.corp:1", "https", "http://s.corp:1"},
      {"socks=sox.corp", "https", "socks4://sox.corp:1080"},
      {"socks=sox.corp:9;all.corp:2", "https", "http://all.corp:2"},
      {"https=https://tls.corp", "https", "https://tls.corp:443"},
      {"http://p.corp:81/", "https", "http://p.corp:81"},
      {"[::1]:3128", "https", "http://[::1]:3128"},
      // Entries that name no usable proxy are passed over.
      {"ftp://f.corp:21;p.corp:1", "https", "http://p.corp:1"},
      {"p.corp:0;q.corp:70000;r.corp:x1;s.corp:3", "https", "http://s.corp:3"},
      {"", "https", std::nullopt},
      {" ; ;", "https", std::nullopt},
      {"=nothing", "https", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(proxy_from_list(c.list, c.scheme), c.proxy) << c.list << " for " << c.scheme;
  }
}

TEST(ProxyBypass, LocalNamesPatternsAndSchemes) {
  struct Case {
    std::string list;
    std::string scheme;
    // Given without port or brackets, so the entry "[::1]" has to match "::1".
    std::string host;
    bool bypassed;
  };
  // An entry's scheme limits it to that scheme, while the port in "localhost:8080" does not stop a
  // match.
  const std::vector<Case> cases = {
      {"<local>", "https", "intranet", true},
      {"<local>", "https", "updates.vesprin.example", false},
      {"<local>", "https", "127.0.0.1", false},
      {"<local>", "https", "::1", false},
      {"*.corp;<local>", "https", "files.corp", true},
      {"*.corp", "https", "FILES.CORP", true},
      {"*.CORP", "https", "files.corp", true},
      {"*.corp", "https", "corp", false},
      {"10.*", "https", "10.1.2.3", true},
      {"10.*", "https", "110.1.2.3", false},
      {"updates.vesprin.example", "https", "updates.vesprin.example", true},
      {"updates.vesprin.example", "https", "updates.vesprin.example.evil", false},
      {"a*b*c", "https", "aXXbYYc", true},
      {"a*b*c", "https", "aXXbYY", false},
      {"*", "https", "anything", true},
      {"localhost:8080", "https", "localhost", true},
      {"http://*.corp", "https", "files.corp", false},
      {"https://*.corp", "https", "files.corp", true},
      {"one.corp, two.corp  three.corp", "https", "three.corp", true},
      {"[::1]", "https", "::1", true},
      {"<-loopback>", "https", "localhost", false},
      {"", "https", "localhost", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bypasses_proxy(c.list, c.scheme, c.host), c.bypassed) << c.list << " for " << c.host;
  }
}

}  // namespace
}  // namespace vesprin::platform
