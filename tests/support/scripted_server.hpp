// A local server on 127.0.0.1 whose answers are scripted byte by byte, for
// the misbehaviour a well-made HTTP library would never produce: heads that
// never end, bodies cut short, lengths that lie, connections held open or
// dropped without a TLS close_notify.
//
// It listens on a port chosen by the system, over plain TCP or TLS (with one
// of the TestCertificates sets), and runs the script once per request, on a
// thread of the connection:
//
//   vesprin::test::ScriptedServer server(Scheme::Https, [](ScriptedExchange& x) {
//     x.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this");
//     return ScriptedExchange::End::Abort;  // closed without close_notify
//   });
//   ... request server.url("/latest.json"), trusting server.ca_file() ...
//
// The destructor stops the server: waits in scripts (`sleep_for`, `hold`)
// end at once, blocked sends fail, every connection is closed and every
// thread joined.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/https_server.hpp"

namespace vesprin::test {

class ScriptedServer;

// One request and the connection it came on, as a script sees them.
class ScriptedExchange {
 public:
  // How the connection goes on once the script returns.
  enum class End {
    Close,      // TLS close_notify (HTTPS), then the end of the TCP stream
    Abort,      // the end of the TCP stream only, as a crashed server leaves it
    KeepAlive,  // wait for the next request on the same connection
  };

  std::size_t index = 0;  // requests received by the server before this one
  std::string head;       // the request line and headers, up to the blank line
  std::string path;       // the request target as sent

  // The server's "scheme://127.0.0.1:port", to build addresses on it.
  [[nodiscard]] std::string base() const;

  // Writes all of `bytes`; false once the peer has gone or the server stops.
  bool send(std::string_view bytes);
  // Waits, or returns false early when the server stops.
  bool sleep_for(std::chrono::milliseconds duration);
  // Waits until the server stops: a connection held open, silent.
  void hold();

  struct Connection;  // the server's own record of a connection

 private:
  friend class ScriptedServer;
  ScriptedExchange(ScriptedServer& server, Connection& connection) : server_(server), connection_(connection) {}
  ScriptedServer& server_;
  Connection& connection_;
};

class ScriptedServer {
 public:
  enum class Scheme { Http, Https };
  using Script = std::function<ScriptedExchange::End(ScriptedExchange&)>;

  struct Options {
    // TLS certificates for Scheme::Https.
    const TestCertificates* certificates = &TestCertificates::generated();
    // False: connections are accepted and then never read from or answered,
    // not even the TLS handshake; the script never runs.
    bool answer = true;
    // True: TLS 1.0 and 1.1 only, at OpenSSL security level 0, as an old
    // server speaks it.
    bool tls_at_most_1_1 = false;
  };

  // Throws std::runtime_error when the server can't be set up.
  ScriptedServer(Scheme scheme, Script script);
  ScriptedServer(Scheme scheme, Script script, Options options);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  [[nodiscard]] int port() const { return port_; }
  // "https://127.0.0.1:{port}{path}" (or http).
  [[nodiscard]] std::string url(std::string_view path) const;
  // The CA a client must trust for this server's certificate.
  [[nodiscard]] std::string ca_file() const { return options_.certificates->ca_cert.string(); }

  // Stops the server now, as the destructor would; nothing after the first
  // call.
  void stop();

  // The request targets received so far, in order.
  [[nodiscard]] std::vector<std::string> requests() const;
  // TCP connections accepted so far.
  [[nodiscard]] std::size_t connections() const;
  // TLS handshakes completed so far (HTTPS).
  [[nodiscard]] std::size_t handshakes() const;

 private:
  friend class ScriptedExchange;
  void accept_loop();
  void serve(ScriptedExchange::Connection& connection);
  bool wait_for_stop(std::chrono::milliseconds duration);  // false when stopping

  Scheme scheme_;
  Script script_;
  Options options_;
  std::shared_ptr<void> tls_;  // SSL_CTX
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  int port_ = 0;
  std::string base_;
  std::thread acceptor_;

  mutable std::mutex mutex_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  bool stopped_ = false;
  std::vector<std::unique_ptr<ScriptedExchange::Connection>> connections_;
  std::vector<std::thread> threads_;
  std::vector<std::string> requests_;
  std::size_t handshakes_ = 0;
};

// For its life, OpenSSL's defaults in this process accept TLS 1.0 and 1.1
// (minimum TLS 1.0, security level 0), as a TLS library that still allows
// them would; Debian's defaults refuse them already (at security level 1
// their handshake signatures are too weak). Every TLS context made
// meanwhile, libcurl's included, starts from these defaults. Throws
// std::runtime_error when OpenSSL does not take them.
class OldTlsAllowedByDefault {
 public:
  OldTlsAllowedByDefault();
  ~OldTlsAllowedByDefault();
  OldTlsAllowedByDefault(const OldTlsAllowedByDefault&) = delete;
  OldTlsAllowedByDefault& operator=(const OldTlsAllowedByDefault&) = delete;
};

// The protocol version ("TLSv1.1", "TLSv1.3", ...) that a client with
// OpenSSL's default settings negotiates with the TLS server on 127.0.0.1 at
// `port` (its certificate unchecked); empty when the handshake fails.
[[nodiscard]] std::string default_client_tls_version(int port);

}  // namespace vesprin::test
