// A local HTTPS (or plain HTTP) server for tests, on 127.0.0.1 only, built
// on cpp-httplib. It listens on an ephemeral port (or a given one), serves
// GET routes registered by the test, records every request it receives and
// offers ready-made answers: fixed bodies, slow answers, bodies that stall
// or trickle, redirect chains.
//
// Linking this helper clears the proxy variables of the environment
// (http_proxy, https_proxy, all_proxy, no_proxy and their upper-case forms)
// before main, so that requests to these servers go straight to 127.0.0.1.
//
// TLS uses a CA and a server certificate for 127.0.0.1 (IP SAN) generated
// once per test process with the openssl tool into a temporary folder that
// is removed at exit. Clients trust it through the CA file:
//
//   vesprin::test::TestServer server;                 // HTTPS, ephemeral port
//   server.serve("/latest.json", 200, R"({"version":"0.1.3"})");
//   vesprin::HttpOptions options;
//   options.extra_ca_file = server.ca_file();
//   ... request server.url("/latest.json") ...
//   EXPECT_EQ(server.request_count("/latest.json"), 1u);
//
// Handlers run on the server's worker threads. A handler that waits should
// use `sleep_for`, which returns early when the server stops, so that a
// test never waits for a stalled answer to run out. The destructor stops
// the server and joins its threads.
#pragma once
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vesprin::test {

// PEM files of a CA and of a server certificate for 127.0.0.1 signed by it.
struct TestCertificates {
  std::filesystem::path ca_cert;
  std::filesystem::path server_cert;
  std::filesystem::path server_key;

  // A set generated on first use in this process (throws std::runtime_error
  // when the openssl tool fails).
  static const TestCertificates& generated();
  // Another independent CA and server certificate, for "untrusted" cases.
  static const TestCertificates& other();
  // Server certificates that a client trusting generated().ca_cert must
  // refuse: one for the host name "other-host.invalid" only, one that
  // expired a day ago (both signed by generated()'s CA), and one for
  // 127.0.0.1 that signs itself (its own ca_cert).
  static const TestCertificates& wrong_host();
  static const TestCertificates& expired();
  static const TestCertificates& self_signed();
};

struct RecordedRequest {
  std::string method;
  std::string path;    // decoded, without the query
  std::string target;  // as sent on the request line
  std::vector<std::pair<std::string, std::string>> headers;

  // The first header of that name (any letter case), if any.
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

class TestServer {
 public:
  enum class Scheme { Http, Https };
  // The TLS versions an HTTPS server speaks: OpenSSL's defaults, or TLS 1.0
  // and 1.1 only (at OpenSSL security level 0), as an old server does.
  enum class TlsVersions { Default, AtMost1_1 };
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Throws std::runtime_error when the server can't start (e.g. a fixed
  // port in use).
  explicit TestServer(Scheme scheme = Scheme::Https, int port = 0,
                      const TestCertificates& certificates = TestCertificates::generated(),
                      TlsVersions versions = TlsVersions::Default);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  [[nodiscard]] int port() const { return port_; }
  // "https://127.0.0.1:{port}{path}" (or http).
  [[nodiscard]] std::string url(std::string_view path) const;
  // The CA a client must trust to reach this server (HTTPS).
  [[nodiscard]] std::string ca_file() const { return certificates_.ca_cert.string(); }

  // Routes for GET of an exact path (query ignored); a later one replaces
  // an earlier one. Unknown paths answer 404.
  void on(const std::string& path, Handler handler);
  // A fixed answer.
  void serve(const std::string& path, int status, std::string body, std::string content_type = "application/json");
  // A fixed answer sent only after `delay`.
  void serve_slowly(const std::string& path, std::chrono::milliseconds delay, int status, std::string body,
                    std::string content_type = "application/json");
  // `first_path` redirects (302) to first_path + "/1", that to "/2", ... and
  // the `hops`-th redirect goes to `target` (a path on this server or a full
  // URL): `hops` redirects in all.
  void redirect_chain(const std::string& first_path, int hops, const std::string& target);
  // A chunked body: `head` at once, then nothing for `stall`, then `tail`.
  void serve_stalling(const std::string& path, std::string head, std::chrono::milliseconds stall, std::string tail);
  // A chunked body of `size` bytes sent in `pieces` equal parts, one every
  // `interval`: a slow transfer that never stalls for longer than that.
  void serve_trickle(const std::string& path, std::size_t size, std::size_t pieces, std::chrono::milliseconds interval);

  // Every request received so far, in order.
  [[nodiscard]] std::vector<RecordedRequest> requests() const;
  [[nodiscard]] std::size_t request_count(std::string_view path) const;

  // Waits for `duration` or until the server stops; false when stopping.
  bool sleep_for(std::chrono::milliseconds duration);

  // The body of `serve_trickle` and friends: byte i is 'a' + i % 26.
  [[nodiscard]] static std::string pattern(std::size_t size);

 private:
  void stop();

  TestCertificates certificates_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::string base_;

  mutable std::mutex mutex_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  std::map<std::string, Handler> routes_;
  std::vector<RecordedRequest> requests_;
};

// A port on 127.0.0.1 that is bound but not listening: connections to it
// are refused for as long as the object lives.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  [[nodiscard]] int port() const { return port_; }
  // "https://127.0.0.1:{port}{path}"
  [[nodiscard]] std::string url(std::string_view path) const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace vesprin::test
