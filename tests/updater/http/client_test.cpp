/*
 * Exercises an HTTPS download client over real connections to servers the tests start themselves,
 * and compares the outcome down to the exact error text. trusting() builds options that accept one
 * server's certificate; fetch() makes a client for a single request, feeds it handlers that count
 * and collect, and returns everything in one Fetched. Tests that must stop a transfer from inside
 * a handler call the client's get() themselves. What the client sent is checked from the servers'
 * own request records. The tests share process-wide state: the getaddrinfo defined below, the
 * proxy environment variables and libcurl's global set-up.
 */
#include "updater/http/client.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/connect_proxy.hpp"
#include "support/https_server.hpp"
#include "support/scripted_server.hpp"
#include "updater/http/status_reasons.hpp"

// The one host name the tests below look up. Its lookup is answered here,
// without any resolver, after far longer than the time limit under test;
// every other name goes on to the system's getaddrinfo.
static constexpr const char* kSlowLookupName = "slow-lookup.invalid";
// The test's head limit is 1 second and it accepts anything under half this time, 6 seconds, so a
// slow machine has room while a client that waits for the lookup to end still fails.
static constexpr auto kSlowLookupTime = std::chrono::seconds(12);

// C linkage and the exact signature let this definition stand in for the C library's function when
// symbols are resolved, so lookups made inside the HTTP library land here too.
extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** result) {
  // A null node is legal for getaddrinfo (the caller then gives only a service), so it has to be
  // ruled out before strcmp reads it.
  if (node != nullptr && std::strcmp(node, kSlowLookupName) == 0) {
    // Blocks the calling thread for the full time, as a resolver without an answer would; the name
    // is then reported as unknown, so no connection can follow.
    std::this_thread::sleep_for(kSlowLookupTime);
    return EAI_NONAME;
  }
  using Function = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  // RTLD_NEXT searches the objects loaded after this one; a plain call by name would come back
  // here and recurse without end. The static is initialised once, even when several threads look
  // up names together.
  static const auto system = reinterpret_cast<Function>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return system != nullptr ? system(node, service, hints, result) : EAI_FAIL;
}

namespace vesprin::updater {
namespace {

using namespace std::chrono_literals;
using test::TestServer;

// Options for a client that accepts this server's certificate. The 60 second total limit turns a
// hang into a failed test, and tests of shorter limits override single fields afterwards.
HttpOptions trusting(const TestServer& server) {
  HttpOptions options;
  options.extra_ca_file = server.ca_file();
  options.total_timeout = 60s;
  return options;
}

// The outcome of one request. The body and the counters keep what arrived before a failure, so a
// test can tell how far a request got even when head holds an error.
struct Fetched {
  HttpResult<HttpResponseHead> head;
  std::string body;
  int head_calls = 0;
  int chunks = 0;
};

// The client lives only for this call, so each fetch also sets up and tears down a client. A
// client that can't be made is reported through head like a failed request, with both counters
// still 0.
Fetched fetch(const HttpOptions& options, const std::string& url) {
  // Starts as an error, so a result that was never filled in can't pass for a response.
  Fetched out{std::unexpected(HttpError{}), {}, 0, 0};
  auto client = HttpClient::make(options);
  if (!client) {
    out.head = std::unexpected(client.error());
    return out;
  }
  out.head = client->get(
      url,
      [&](const HttpResponseHead&) -> std::optional<HttpErrorKind> {
        ++out.head_calls;
        // No error kind means carry on with the body; returning a kind would end the request with
        // that error.
        return std::nullopt;
      },
      [&](std::span<const std::uint8_t> chunk) {
        ++out.chunks;
        out.body.append(chunk.begin(), chunk.end());
        return true;
      });
  return out;
}

// Gives a text on success as well, so comparing it with an expected message fails readably instead
// of reading an error that isn't there.
std::string error_of(const Fetched& f) { return f.head ? "no error" : f.head.error().message; }

TEST(HttpClient, DeliversStatusHeadersAndBody) {
  TestServer server;
  server.on("/data", [](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    res.set_header("X-Answer", "42");
    res.set_content(TestServer::pattern(100000), "application/octet-stream");
  });
  const Fetched f = fetch(trusting(server), server.url("/data"));
  ASSERT_TRUE(f.head) << error_of(f);
  EXPECT_EQ(f.head->status, 200);
  EXPECT_EQ(f.head->reason, "OK");
  // The server set "X-Answer"; asking in lower case checks that header names are matched without
  // regard to case.
  EXPECT_EQ(f.head->header("x-answer"), "42");
  EXPECT_EQ(f.head->header("Content-Length"), "100000");
  EXPECT_EQ(f.head->url, server.url("/data"));
  EXPECT_EQ(f.body, TestServer::pattern(100000));
  EXPECT_EQ(f.head_calls, 1);
  // How the 100000 bytes are split depends on the transport, so just the lower bound is fixed.
  EXPECT_GE(f.chunks, 1);
}

// libcurl's global set-up lasts while a client or a hold does: a client
// made after the last one has gone sets it up again, TLS included.
TEST(HttpClient, WorksAgainOnceTheLastClientHasGone) {
  TestServer server;
  server.on("/data", [](const httplib::Request&, httplib::Response& res) { res.set_content("ready", "text/plain"); });
  // No client outlives a round here, so rounds two and three each begin after the previous client
  // has gone.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const Fetched f = fetch(trusting(server), server.url("/data"));
    ASSERT_TRUE(f.head) << error_of(f);
    EXPECT_EQ(f.body, "ready");
  }
  // This client stays alive to the end of the test. The fetch beside it destroys its own client
  // while this one still exists, and the hold below is likewise taken and released next to a live
  // client.
  auto held = HttpClient::make(trusting(server));
  ASSERT_TRUE(held);
  const Fetched beside = fetch(trusting(server), server.url("/data"));
  ASSERT_TRUE(beside.head) << error_of(beside);
  {
    // A hold across clients made one after another, as the update flow
    // takes it.
    const auto hold = HttpSetUpHold::take();
    ASSERT_TRUE(hold) << hold.error().message;
    for (int round = 0; round < 2; ++round) {
      const Fetched f = fetch(trusting(server), server.url("/data"));
      ASSERT_TRUE(f.head) << error_of(f);
    }
  }
  const Fetched after_hold = fetch(trusting(server), server.url("/data"));
  ASSERT_TRUE(after_hold.head) << error_of(after_hold);
}

TEST(HttpClient, SendsOnlyItsOwnHeaders) {
  TestServer server;
  server.serve("/plain", 200, "{}");
  server.serve("/json", 200, "{}");
  ASSERT_TRUE(fetch(trusting(server), server.url("/plain")).head);
  HttpOptions json = trusting(server);
  json.headers = {{"Accept", "application/json"}};
  ASSERT_TRUE(fetch(json, server.url("/json")).head);

  // The server lists requests in order of arrival; the fetches ran one after the other, so index 0
  // is /plain and index 1 is /json.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("Accept"), "*/*");
  EXPECT_EQ(requests[0].header("User-Agent"), std::nullopt);
  EXPECT_EQ(requests[0].header("Accept-Encoding"), std::nullopt);
  EXPECT_EQ(requests[1].header("Accept"), "application/json");
  // A list of permitted names rather than forbidden ones, so a header that a library starts adding
  // by itself is caught too.
  for (const auto& request : requests) {
    for (const auto& [name, value] : request.headers) {
      EXPECT_TRUE(name == "Host" || name == "Accept") << name << ": " << value;
    }
  }
}

TEST(HttpClient, MapsFailuresToDisplayTexts) {
  TestServer trusted;
  trusted.serve("/ok", 200, "fine");
  // Presents a certificate from a different test authority, so a client that trusts the first
  // server's CA must still turn this one down.
  TestServer foreign(TestServer::Scheme::Https, 0, test::TestCertificates::other());
  foreign.serve("/ok", 200, "fine");
  test::RefusingPort refusing;
  const std::string refused_url = refusing.url("/x");

  HttpOptions system_only;  // the system's trust store alone
  system_only.extra_ca_file = "";
  system_only.total_timeout = 60s;

  struct Case {
    std::string name;
    HttpOptions options;
    std::string url;
    // The success case leaves this value-initialised, and the loop doesn't read it there.
    HttpErrorKind kind;    // when `expected` is not empty
    std::string expected;  // "" for success
  };
  const Case cases[] = {
      {"refused", trusting(trusted), refused_url, HttpErrorKind::Request,
       "error sending request for url (" + refused_url + ")"},
      {"untrusted without the extra CA", system_only, trusted.url("/ok"), HttpErrorKind::Request,
       "error sending request for url (" + trusted.url("/ok") + ")"},
      {"trusted with the extra CA", trusting(trusted), trusted.url("/ok"), {}, ""},
      {"signed by another CA", trusting(trusted), foreign.url("/ok"), HttpErrorKind::Request,
       "error sending request for url (" + foreign.url("/ok") + ")"},
      {"unsupported scheme", trusting(trusted), "ftp://127.0.0.1/x", HttpErrorKind::Builder,
       "builder error for url (ftp://127.0.0.1/x)"},
  };
  for (const Case& c : cases) {
    const Fetched f = fetch(c.options, c.url);
    if (c.expected.empty()) {
      EXPECT_TRUE(f.head) << c.name << ": " << error_of(f);
      EXPECT_EQ(f.body, "fine") << c.name;
    } else {
      // ASSERT leaves the whole test, because the checks below read error(), which must not be
      // touched when head holds a response.
      ASSERT_FALSE(f.head) << c.name;
      EXPECT_EQ(f.head.error().kind, c.kind) << c.name;
      EXPECT_EQ(error_of(f), c.expected) << c.name;
    }
  }

  // The CA file is read when the client is made, before any address is known, so the failure comes
  // from make() and its message has no "for url" part.
  HttpOptions missing_ca;
  missing_ca.extra_ca_file = "/nonexistent/ca.pem";
  const auto client = HttpClient::make(missing_ca);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error(), http_error(HttpErrorKind::Builder));
  EXPECT_EQ(client.error().message, "builder error");
}

TEST(HttpClient, FollowsAtMostTenRedirectsAndOnlyToHttps) {
  TestServer server;
  server.serve("/final", 200, "arrived");
  // Ten redirects are the most that is followed, so this chain just reaches /final and the
  // eleven-step one below just doesn't.
  server.redirect_chain("/ten", 10, "/final");
  server.redirect_chain("/eleven", 11, "/final");
  TestServer plain(TestServer::Scheme::Http);
  plain.serve("/final", 200, "arrived");
  server.redirect_chain("/to-http", 1, plain.url("/final"));

  const Fetched ten = fetch(trusting(server), server.url("/ten"));
  ASSERT_TRUE(ten.head) << error_of(ten);
  EXPECT_EQ(ten.body, "arrived");
  EXPECT_EQ(ten.head->url, server.url("/final"));
  EXPECT_EQ(ten.head_calls, 1);  // redirects never reach the head handler

  const Fetched eleven = fetch(trusting(server), server.url("/eleven"));
  // /eleven sends the client to /eleven/1 and so on, which puts it at /eleven/10 after ten
  // redirects. That page's own redirect would be the eleventh, and the error names the page that
  // issued it.
  EXPECT_EQ(error_of(eleven), "error following redirect for url (" + server.url("/eleven/10") + ")");
  // The one request is from the ten-step chain; the refused chain never got there.
  EXPECT_EQ(server.request_count("/final"), 1u);

  const Fetched downgrade = fetch(trusting(server), server.url("/to-http"));
  // Here the error names the refused plain-HTTP target rather than the page that redirected to it,
  // and the count below shows that the target was not contacted.
  EXPECT_EQ(error_of(downgrade), "error following redirect for url (" + plain.url("/final") + ")");
  EXPECT_EQ(plain.request_count("/final"), 0u);
}

TEST(HttpClient, TimeLimitsNameThePhaseTheyCut) {
  TestServer server;
  // Far beyond the limits below, so that a slow machine can't let the
  // answer slip in; the server cuts these waits short when it stops.
  server.serve_slowly("/slow-head", 10s, 200, "late");
  // Sends the head and "begin" at once and then holds "end" back, so a limit that strikes during
  // the wait falls in the body phase.
  server.serve_stalling("/stall", "begin", 10s, "end");

  HttpOptions head_limit = trusting(server);
  head_limit.head_timeout = 1s;
  const Fetched head = fetch(head_limit, server.url("/slow-head"));
  EXPECT_EQ(error_of(head), "error sending request for url (" + server.url("/slow-head") + ")");
  // The limit struck before a head arrived, which is why the message speaks of sending the request
  // and not of the body.
  EXPECT_EQ(head.head_calls, 0);

  HttpOptions body_limit = trusting(server);
  body_limit.body_timeout = 1s;
  const Fetched body = fetch(body_limit, server.url("/stall"));
  EXPECT_EQ(error_of(body), "request or response body error for url (" + server.url("/stall") + ")");
  EXPECT_EQ(body.head_calls, 1);
  // Bytes that arrived before the cut were handed over, so a caller must expect a partial body
  // along with an error.
  EXPECT_EQ(body.body, "begin");

  HttpOptions total_limit = trusting(server);
  // The total limit has no message of its own: it reports the phase it interrupts. Striking inside
  // the 10 second stall, it gives the same text as the body limit.
  total_limit.total_timeout = 4s;  // room for the handshake on a busy machine
  EXPECT_EQ(error_of(fetch(total_limit, server.url("/stall"))),
            "request or response body error for url (" + server.url("/stall") + ")");
}

TEST(HttpClient, TimeLimitHoldsDuringASlowNameLookup) {
  HttpOptions options;
  // No CA file is needed, since the lookup never yields an address to connect to.
  options.head_timeout = 1s;
  const std::string url = std::string("https://") + kSlowLookupName + "/latest.json";
  const auto start = std::chrono::steady_clock::now();
  const Fetched f = fetch(options, url);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(error_of(f), "error sending request for url (" + url + ")");
  // Well before the lookup ends.
  EXPECT_LT(elapsed, kSlowLookupTime / 2);
}

// Sets an environment variable for one scope.
class ScopedVariable {
 public:
  // The final 1 makes setenv replace a value that is already set.
  ScopedVariable(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
  // Leaves the variable unset, so a proxy named by one test doesn't steer the requests of the
  // next.
  ~ScopedVariable() { ::unsetenv(name_); }
  // A copy's destructor would unset the variable while the first object is still in scope.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  // Kept as a pointer, not a copy, so the name must outlive the object; callers pass string
  // literals.
  const char* name_;
};

TEST(HttpClient, HonoursTheProxySettings) {
  TestServer target;
  target.serve("/ok", 200, "fine");
  TestServer proxy(TestServer::Scheme::Http);  // answers CONNECT with 404
  const std::string authority = "127.0.0.1:" + std::to_string(target.port());
  {
    const ScopedVariable https_proxy("https_proxy", proxy.url(""));
    // The proxy refuses the tunnel with its 404. That counts as a failure to send, not as an HTTP
    // status of the target, and the client doesn't fall back to a direct connection.
    EXPECT_EQ(error_of(fetch(trusting(target), target.url("/ok"))),
              "error sending request for url (" + target.url("/ok") + ")");
    const auto asked = proxy.requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].method, "CONNECT");
    EXPECT_EQ(asked[0].target, authority);

    // https_proxy is still set here, so the direct fetch below shows that no_proxy overrides it
    // for this host.
    const ScopedVariable no_proxy("no_proxy", "127.0.0.1");
    const Fetched direct = fetch(trusting(target), target.url("/ok"));
    EXPECT_EQ(direct.body, "fine") << error_of(direct);
    EXPECT_EQ(proxy.requests().size(), 1u);
  }
  // Just the direct fetch reached the target; the refused tunnel carried nothing to it.
  EXPECT_EQ(target.request_count("/ok"), 1u);
}

// Without a proxy variable for the scheme, the system's settings are asked
// for each request's address and their proxy carries the request; a
// variable that names a proxy keeps precedence and the system is not asked.
TEST(HttpClient, SystemProxyWhenTheEnvironmentNamesNone) {
  TestServer target;
  target.serve("/ok", 200, "fine");
  test::ConnectProxy system;
  TestServer environment(TestServer::Scheme::Http);  // answers CONNECT with 404
  std::vector<platform::ProxyTarget> asked;
  std::vector<std::chrono::milliseconds> limits;
  // The callback below captures this by reference, so assigning to it between fetches changes what
  // the system answers next.
  std::optional<std::string> answer = system.url();
  HttpOptions options = trusting(target);
  // An unusual value, so that finding it again in limits[0] shows the head limit is what the
  // callback is given as its time allowance.
  options.head_timeout = 8s;
  options.system_proxy = [&](const platform::ProxyTarget& t, std::chrono::milliseconds limit) {
    asked.push_back(t);
    limits.push_back(limit);
    return answer;
  };

  const Fetched through = fetch(options, target.url("/ok"));
  EXPECT_EQ(through.body, "fine") << error_of(through);
  EXPECT_EQ(system.targets(), std::vector<std::string>{"127.0.0.1:" + std::to_string(target.port())});
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].url, target.url("/ok"));
  EXPECT_EQ(asked[0].scheme, "https");
  EXPECT_EQ(asked[0].host, "127.0.0.1");
  EXPECT_EQ(limits[0], 8s);

  answer = std::nullopt;  // the system says: direct
  const Fetched direct = fetch(options, target.url("/ok"));
  EXPECT_EQ(direct.body, "fine") << error_of(direct);
  // Still the one tunnel of the first fetch, although the system was asked a second time: an empty
  // answer means connecting directly.
  EXPECT_EQ(system.targets().size(), 1u);
  EXPECT_EQ(asked.size(), 2u);

  // Back to naming a proxy, so that the http_proxy case has a system proxy to go through and would
  // be noticed if it went direct.
  answer = system.url();
  struct Case {
    const char* variable;
    bool applies;  // to an https address
  };
  for (const auto& c : {Case{"https_proxy", true}, Case{"HTTPS_PROXY", true}, Case{"all_proxy", true},
                        Case{"ALL_PROXY", true}, Case{"http_proxy", false}}) {
    const ScopedVariable variable(c.variable, environment.url(""));
    // Emptied for each variable, so the checks below see the questions of this fetch alone.
    asked.clear();
    const Fetched f = fetch(options, target.url("/ok"));
    if (c.applies) {
      EXPECT_EQ(error_of(f), "error sending request for url (" + target.url("/ok") + ")") << c.variable;
      EXPECT_TRUE(asked.empty()) << c.variable;
    } else {
      EXPECT_EQ(f.body, "fine") << c.variable << ": " << error_of(f);
      EXPECT_EQ(asked.size(), 1u) << c.variable;
    }
  }
  // One refused CONNECT for each of the four variables that apply to https; http_proxy sent
  // nothing here.
  EXPECT_EQ(environment.requests().size(), 4u);
  // The first fetch and the http_proxy case; the direct fetch and the four refused ones add none.
  EXPECT_EQ(system.targets().size(), 2u);
}

TEST(HttpClient, HeadHandlerCanStopTheRequest) {
  TestServer server;
  server.serve("/missing", 404, "nope", "text/plain");
  auto client = HttpClient::make(trusting(server));
  ASSERT_TRUE(client);
  bool body_seen = false;
  const auto head = client->get(
      server.url("/missing"),
      [](const HttpResponseHead& h) -> std::optional<HttpErrorKind> {
        // Returning a kind ends the request before the body handler runs. The client fills in the
        // address, status and reason itself, as the comparison below shows.
        if (h.status >= 400) return HttpErrorKind::Status;
        return std::nullopt;
      },
      [&](std::span<const std::uint8_t>) {
        body_seen = true;
        return true;
      });
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error(),
            http_error(HttpErrorKind::Status, {.url = server.url("/missing"), .status = 404, .reason = "Not Found"}));
  EXPECT_EQ(head.error().status, 404);
  EXPECT_EQ(head.error().message, "HTTP status client error (404 Not Found) for url (" + server.url("/missing") + ")");
  EXPECT_FALSE(body_seen);
}

// A body bound is held against the declared Content-Length before any body
// byte is taken, and against the bytes as they arrive; the head handler
// decides first.
TEST(HttpClient, BodyBoundFromTheHeadAndWhileTheBodyArrives) {
  TestServer server;
  // Builds a handler that sends its body chunked, so the response declares no length and the bound
  // can be held only against the bytes as they arrive.
  auto chunked = [&server](std::size_t size) {
    return [&server, size](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream",
                                       [body = TestServer::pattern(size)](std::size_t, httplib::DataSink& sink) {
                                         sink.write(body.data(), body.size());
                                         sink.done();
                                         return true;
                                       });
    };
  };
  server.serve("/1000", 200, TestServer::pattern(1000), "application/octet-stream");
  server.serve("/1001", 200, TestServer::pattern(1001), "application/octet-stream");
  server.on("/chunked-1000", chunked(1000));
  server.on("/chunked-1001", chunked(1001));
  server.serve("/missing-1001", 404, TestServer::pattern(1001), "text/plain");
  // An endless body, 64 KiB at a time, until the server stops.
  server.on("/endless", [&server](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&server, piece = TestServer::pattern(65536)](
                                                                     std::size_t, httplib::DataSink& sink) {
      // Returning false ends the body: either the write failed because the client has hung up, or
      // the server is stopping. Without the second test the handler could keep the server from
      // shutting down.
      return sink.write(piece.data(), piece.size()) && server.sleep_for(0ms);
    });
  });

  struct Case {
    std::string path;
    std::optional<std::uint64_t> bound;
    std::string expected;  // "" for success
    // Set where the head alone settles the outcome, either by a declared length over the bound or
    // by the head handler; not one body byte may then be delivered.
    bool body_refused_from_head = false;
  };
  const auto too_large = [&server](const std::string& path, std::uint64_t bound) {
    return "response body larger than " + std::to_string(bound) + " bytes for url (" + server.url(path) + ")";
  };
  // Each bound is tried exactly and one byte over: 1000 bytes pass a bound of 1000, 1001 don't.
  // /missing-1001 breaks the bound as well, yet expects the status error because the head handler
  // comes first.
  const Case cases[] = {
      {"/1000", 1000, ""},
      {"/1001", 1000, too_large("/1001", 1000), true},
      {"/1001", std::nullopt, ""},
      {"/chunked-1000", 1000, ""},
      {"/chunked-1001", 1000, too_large("/chunked-1001", 1000)},
      {"/missing-1001", 1000, "HTTP status client error (404 Not Found) for url (" + server.url("/missing-1001") + ")",
       true},
      {"/endless", 1 << 20, too_large("/endless", 1 << 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HttpOptions options = trusting(server);
    options.max_body_bytes = c.bound;
    auto client = HttpClient::make(options);
    ASSERT_TRUE(client);
    int head_calls = 0;
    std::uint64_t received = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto head = client->get(
        server.url(c.path),
        [&](const HttpResponseHead& h) -> std::optional<HttpErrorKind> {
          ++head_calls;
          if (h.status >= 400) return HttpErrorKind::Status;
          return std::nullopt;
        },
        [&](std::span<const std::uint8_t> chunk) {
          received += chunk.size();
          return true;
        });
    // Holds for /1001 too: the head handler still runs when the declared length is already too
    // large.
    EXPECT_EQ(head_calls, 1);
    // Well below the 60 second total limit, so the endless body must have been stopped by its
    // bound and not by the clock.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    if (c.expected.empty()) {
      EXPECT_TRUE(head) << head.error().message;
      EXPECT_EQ(received, c.path.ends_with("1000") ? 1000u : 1001u);
      continue;
    }
    ASSERT_FALSE(head);
    EXPECT_EQ(head.error().message, c.expected);
    // The status error of /missing-1001 carries no limit, so the structured comparison is left to
    // the cases that broke the bound.
    if (head.error().kind == HttpErrorKind::TooLarge) {
      EXPECT_EQ(head.error(), http_error(HttpErrorKind::TooLarge, {.url = server.url(c.path), .limit = *c.bound}));
    }
    if (c.body_refused_from_head) {
      EXPECT_EQ(received, 0u);
    } else {
      // The chunk that would cross the bound is not handed over, so a caller never holds more than
      // it allowed.
      EXPECT_LE(received, *c.bound);
    }
  }
}

// A body handler that refuses a chunk stops the request there.
TEST(HttpClient, BodyHandlerCanStopTheRequest) {
  TestServer server;
  server.serve_trickle("/trickle", 10000, 4, 200ms);
  auto client = HttpClient::make(trusting(server));
  ASSERT_TRUE(client);
  int chunks = 0;
  const auto head = client->get(
      server.url("/trickle"), [](const HttpResponseHead&) { return std::optional<HttpErrorKind>{}; },
      [&](std::span<const std::uint8_t>) {
        ++chunks;
        // A refusal is reported as a body error, the same text as a broken transfer, and the count
        // of 1 shows that the handler isn't called again.
        return false;
      });
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error().message, "request or response body error for url (" + server.url("/trickle") + ")");
  EXPECT_EQ(chunks, 1);
}

// The minimum rate is held against each window in turn from the head, not
// against the average: a fast start does not pay for a trickle later. A
// body that ends, or keeps up, is never cut. Scaled down to windows of one
// and two seconds.
TEST(HttpClient, MinimumRateInConsecutiveWindowsFromTheHead) {
  TestServer server;
  // 200 KiB at once, then a byte every 200 ms for 6 seconds: the first
  // window is full, the second falls short although the average over both
  // is well above the rate.
  server.on("/fast-then-trickle", [&server](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [&server, sent = 0](std::size_t, httplib::DataSink& sink) mutable {
                                       if (sent == 0) {
                                         const std::string start = TestServer::pattern(200 << 10);
                                         sink.write(start.data(), start.size());
                                       } else if (sent > 30 || !server.sleep_for(200ms)) {
                                         sink.done();
                                         return true;
                                       } else {
                                         sink.write("x", 1);
                                       }
                                       ++sent;
                                       return true;
                                     });
  });
  // 100 KiB every 500 ms for 3 seconds.
  server.on("/steady", [&server](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [&server, sent = 0](std::size_t, httplib::DataSink& sink) mutable {
                                       // Six pieces with a 500 ms wait before each make the 3
                                       // seconds expected below. A one-second window gets about
                                       // two pieces, and even a single one, 102400 bytes, is above
                                       // the 65536 required.
                                       if (sent == 6 || !server.sleep_for(500ms)) {
                                         sink.done();
                                         return true;
                                       }
                                       const std::string piece = TestServer::pattern(100 << 10);
                                       ++sent;
                                       return sink.write(piece.data(), piece.size());
                                     });
  });
  server.serve("/short", 200, "fine");

  struct Case {
    std::string path;
    std::chrono::seconds window;
    std::string expected;  // "" for success
    // The earliest plausible end. For a body cut as too slow it is the close of the window that
    // fell short, since a window can be judged only once it is over.
    std::chrono::milliseconds not_before;
  };
  const auto too_slow = [&server](const std::string& path, int seconds) {
    return "download too slow: fewer than 65536 bytes in " + std::to_string(seconds) + " seconds for url (" +
           server.url(path) + ")";
  };
  // The trickle case gets 204800 bytes in its first 2 seconds and about 10 in the next 2. Averaged
  // over 4 seconds that is still some 51200 bytes a second against the 32768 required, so only a
  // per-window check fails it, at 4 seconds. /short delivers 4 bytes but ends before its window
  // does.
  const Case cases[] = {
      {"/fast-then-trickle", 2s, too_slow("/fast-then-trickle", 2), 4s},
      {"/steady", 1s, "", 3s},
      {"/short", 2s, "", 0s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HttpOptions options = trusting(server);
    options.min_body_rate = HttpOptions::MinimumRate{65536, c.window};
    const auto start = std::chrono::steady_clock::now();
    const Fetched f = fetch(options, server.url(c.path));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, c.not_before);
    if (c.expected.empty()) {
      EXPECT_TRUE(f.head) << error_of(f);
      continue;
    }
    ASSERT_FALSE(f.head);
    EXPECT_EQ(f.head.error().kind, HttpErrorKind::TooSlow);
    EXPECT_EQ(error_of(f), c.expected);
    // At most 5.5 seconds, which is before the trickle would end by itself after 6, so the client
    // must have cut it.
    EXPECT_LT(elapsed, c.not_before + 1500ms);
    // The opening burst was delivered in full before the cut.
    EXPECT_GE(f.body.size(), std::size_t{200} << 10);
  }
}

// libcurl decodes a Transfer-Encoding the server names even though the
// client asks for no encoding; one it cannot decode fails the request as a
// broken encoding (Decode), not as a body that could not be read.
TEST(HttpClient, BrokenTransferEncodingIsADecodeFailure) {
  const std::string encodings[] = {"gzip", "gzip, chunked", "deflate", "unknown-coding"};
  for (const std::string& encoding : encodings) {
    test::ScriptedServer server(test::ScriptedServer::Scheme::Https, [&](test::ScriptedExchange& x) {
      // The bytes are written out by hand, because an ordinary server would encode the body
      // properly. After any chunk framing is removed, "hello" is not valid gzip or deflate data,
      // and the last coding is one libcurl doesn't know.
      x.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: " + encoding +
             "\r\nConnection: close\r\n\r\n5\r\nhello\r\n0\r\n\r\n");
      return test::ScriptedExchange::End::Close;
    });
    HttpOptions options;
    options.extra_ca_file = server.ca_file();
    options.total_timeout = 60s;
    const Fetched f = fetch(options, server.url("/encoded"));
    ASSERT_FALSE(f.head) << encoding;
    EXPECT_EQ(f.head.error().kind, HttpErrorKind::Decode) << encoding;
    EXPECT_EQ(f.head.error().message, "error decoding response body for url (" + server.url("/encoded") + ")")
        << encoding;
    // The body handler must not be given undecoded bytes, even though the head arrived intact.
    EXPECT_EQ(f.body, "") << encoding;
  }
}

TEST(HttpClient, StatusErrorsAndReasonPhrases) {
  struct Case {
    int status;
    std::string server_reason;
    std::string expected;
  };
  // A phrase from the server is kept as it stands, even an odd one like "Gone Fishing". 499 has no
  // standard phrase to fall back on and gets the placeholder. Codes from 400 read as client
  // errors, codes from 500 as server errors.
  const Case cases[] = {
      {404, "Not Found", "HTTP status client error (404 Not Found) for url (https://h/p)"},
      {404, "", "HTTP status client error (404 Not Found) for url (https://h/p)"},
      {404, "Gone Fishing", "HTTP status client error (404 Gone Fishing) for url (https://h/p)"},
      {499, "", "HTTP status client error (499 <unknown status code>) for url (https://h/p)"},
      {500, "Internal Server Error", "HTTP status server error (500 Internal Server Error) for url (https://h/p)"},
      {503, "", "HTTP status server error (503 Service Unavailable) for url (https://h/p)"},
      {599, "Odd", "HTTP status server error (599 Odd) for url (https://h/p)"},
  };
  for (const Case& c : cases) {
    // The head is built by hand and no request is made, so this covers just the choice of phrase
    // and the wording of the message.
    HttpResponseHead head;
    head.status = c.status;
    head.reason = reason_phrase(c.status, c.server_reason);
    head.url = "https://h/p";
    EXPECT_EQ(http_status_error(head).message, c.expected);
  }
}

}  // namespace
}  // namespace vesprin::updater
