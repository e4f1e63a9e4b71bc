#include "support/https_server.hpp"

#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "support/files.hpp"
#include "support/loopback.hpp"
#include "support/temp_dir.hpp"

namespace vesprin::test {
namespace {

namespace fs = std::filesystem;

// Test requests go to 127.0.0.1 only; a proxy named in the developer's or
// the CI machine's environment would carry them elsewhere. Cleared before
// main, while the process has a single thread. A test that needs a proxy
// sets its own.
[[maybe_unused]] const bool proxies_cleared = [] {
  for (const char* name :
       {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"}) {
    ::unsetenv(name);
  }
  return true;
}();

const fs::path& cert_root() {
  // Lives as long as the test process.
  static TempDir dir("vesprin-certs-");
  return dir.path();
}

// Appends the command's output to `log` and puts the log into the exception, so that a failed test
// shows what openssl said. A shell runs the command, so callers have to quote the paths in it.
void run(const std::string& command, const fs::path& log) {
  const std::string full = command + " >>'" + log.string() + "' 2>&1";
  if (std::system(full.c_str()) != 0) {
    throw std::runtime_error("openssl failed: " + command + "\n" + read_file(log));
  }
}

// Makes a CA, then a server key with a signing request, then the certificate the CA signs from
// that request with the extensions in server.ext. ca.key stays in the folder beside ca.pem, where
// issue() looks for it.
TestCertificates generate(const std::string& name) {
  const fs::path dir = cert_root() / name;
  fs::create_directories(dir);
  const fs::path log = dir / "openssl.log";
  // Opens a single quote that each use closes after the file name: d + "ca.key'" becomes
  // '<dir>/ca.key'.
  const std::string d = "'" + dir.string() + "/";
  {
    // The enclosing block closes the stream, which flushes the file before openssl reads it.
    std::ofstream ext(dir / "server.ext");
    ext << "basicConstraints=critical,CA:FALSE\n"
           "keyUsage=critical,digitalSignature\n"
           "extendedKeyUsage=serverAuth\n"
           "subjectAltName=IP:127.0.0.1\n";
  }
  // -nodes leaves the key unencrypted, so openssl doesn't ask for a passphrase.
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  run("openssl req -x509" + ec + " -keyout " + d + "ca.key' -out " + d + "ca.pem' -days 2 -subj '/CN=Vesprin Test CA " +
          name +
          "' -addext 'basicConstraints=critical,CA:TRUE'"
          " -addext 'keyUsage=critical,keyCertSign,cRLSign'",
      log);
  run("openssl req" + ec + " -keyout " + d + "server.key' -out " + d + "server.csr' -subj '/CN=127.0.0.1'", log);
  run("openssl x509 -req -in " + d + "server.csr' -CA " + d + "ca.pem' -CAkey " + d +
          "ca.key' -CAcreateserial -days 2 -extfile " + d + "server.ext' -out " + d + "server.pem'",
      log);
  return TestCertificates{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
}

// A server key and certificate in `name`'s folder, with `extensions` (an
// openssl extension file's text), signed by the CA of `issuer`, valid for
// `days` from now (a negative count gives one that has already expired).
TestCertificates issue(const std::string& name, const TestCertificates& issuer, const std::string& extensions,
                       int days) {
  const fs::path dir = cert_root() / name;
  fs::create_directories(dir);
  const fs::path log = dir / "openssl.log";
  const std::string d = "'" + dir.string() + "/";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // openssl reads it.
  std::ofstream(dir / "server.ext") << extensions;
  // TestCertificates doesn't carry the CA's key, so it is looked for beside ca_cert. `issuer` must
  // therefore come from generate(); a self_signed() set has no ca.key.
  const std::string ca_key = "'" + (issuer.ca_cert.parent_path() / "ca.key").string() + "'";
  run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + d + "server.key' -out " + d +
          "server.csr' -subj '/CN=" + name + "'",
      log);
  // The serial file goes into this certificate's own folder, so signing leaves none in the
  // issuer's.
  run("openssl x509 -req -in " + d + "server.csr' -CA '" + issuer.ca_cert.string() + "' -CAkey " + ca_key +
          " -CAcreateserial -CAserial " + d + "ca.srl' -days " + std::to_string(days) + " -extfile " + d +
          "server.ext' -out " + d + "server.pem'",
      log);
  return TestCertificates{issuer.ca_cert, dir / "server.pem", dir / "server.key"};
}

// The sizes are compared first, so std::equal can't read past the end of `b`. The casts are needed
// because tolower is undefined for negative char values.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

const TestCertificates& TestCertificates::generated() {
  // A local static is set up once even when several threads ask at the same time. If openssl
  // fails, the exception leaves it unset and the next call tries again. The other sets below work
  // the same way.
  static const TestCertificates certificates = generate("main");
  return certificates;
}

const TestCertificates& TestCertificates::other() {
  static const TestCertificates certificates = generate("other");
  return certificates;
}

const TestCertificates& TestCertificates::wrong_host() {
  // Signed by the trusted CA, in date and with the same usages as the normal certificate, so the
  // host name is the only reason for a client to refuse it.
  static const TestCertificates certificates = issue("wrong-host", generated(),
                                                     "basicConstraints=critical,CA:FALSE\n"
                                                     "keyUsage=critical,digitalSignature\n"
                                                     "extendedKeyUsage=serverAuth\n"
                                                     "subjectAltName=DNS:other-host.invalid\n",
                                                     2);
  return certificates;
}

const TestCertificates& TestCertificates::expired() {
  // notAfter a day before notBefore (now): expired whatever the clock says.
  static const TestCertificates certificates = issue("expired", generated(),
                                                     "basicConstraints=critical,CA:FALSE\n"
                                                     "keyUsage=critical,digitalSignature\n"
                                                     "extendedKeyUsage=serverAuth\n"
                                                     "subjectAltName=IP:127.0.0.1\n",
                                                     -1);
  return certificates;
}

const TestCertificates& TestCertificates::self_signed() {
  static const TestCertificates certificates = [] {
    const fs::path dir = cert_root() / "self-signed";
    fs::create_directories(dir);
    const std::string d = "'" + dir.string() + "/";
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + d + "server.key' -out " +
            d +
            "server.pem' -days 2 -subj '/CN=127.0.0.1' -addext 'subjectAltName=IP:127.0.0.1'"
            " -addext 'extendedKeyUsage=serverAuth'",
        dir / "openssl.log");
    // The certificate is its own issuer, so ca_cert and server_cert are the same file.
    return TestCertificates{dir / "server.pem", dir / "server.pem", dir / "server.key"};
  }();
  return certificates;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

// The order counts: the handler is set and the port bound before the thread starts, so that port()
// and url() hold their final values and no request can arrive before it can be recorded.
TestServer::TestServer(Scheme scheme, int port, const TestCertificates& certificates, TlsVersions versions)
    : certificates_(certificates) {
  if (scheme == Scheme::Https) {
    auto tls =
        std::make_unique<httplib::SSLServer>(certificates_.server_cert.c_str(), certificates_.server_key.c_str());
    // A server whose certificate or key didn't load is skipped here and reported by the is_valid()
    // check below.
    if (versions == TlsVersions::AtMost1_1 && tls->is_valid()) {
      SSL_CTX* ctx = tls->ssl_context();
      // Recent OpenSSL versions don't offer TLS 1.0 and 1.1 at higher security levels, so setting
      // the version range alone could leave no version to agree on.
      SSL_CTX_set_security_level(ctx, 0);
      if (SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION) != 1 ||
          SSL_CTX_set_max_proto_version(ctx, TLS1_1_VERSION) != 1 ||
          SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0") != 1) {
        throw std::runtime_error("test server: cannot limit TLS to version 1.1");
      }
    }
    server_ = std::move(tls);
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  if (!server_->is_valid()) throw std::runtime_error("test server: invalid TLS setup");

  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // The handler is copied out under the lock and called after it is released. Called with the
    // lock held, a handler that uses sleep_for or requests() would deadlock, as both take the same
    // mutex.
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      RecordedRequest record{req.method, req.path, req.target, {}};
      for (const auto& [key, value] : req.headers) {
        // httplib adds these itself; they were not sent by the client.
        if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" || key == "LOCAL_PORT") {
          continue;
        }
        record.headers.emplace_back(key, value);
      }
      requests_.push_back(std::move(record));
      // Requests with other methods are recorded too, but find no route and get the 404.
      if (req.method == "GET") {
        if (auto it = routes_.find(req.path); it != routes_.end()) handler = it->second;
      }
    }
    if (handler) {
      handler(req, res);
    } else {
      res.status = 404;
      res.set_content("not found", "text/plain");
    }
    // Tells httplib that the response is complete, so its own routing is skipped.
    return httplib::Server::HandlerResponse::Handled;
  });

  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test server: cannot bind 127.0.0.1");
  } else {
    if (!server_->bind_to_port("127.0.0.1", port)) {
      throw std::runtime_error("test server: cannot bind 127.0.0.1:" + std::to_string(port));
    }
    port_ = port;
  }
  base_ = std::string(scheme == Scheme::Https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only reaches a server whose accept loop runs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The deadline keeps a server that doesn't come up from hanging the constructor.
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TestServer::~TestServer() { stop(); }

void TestServer::stop() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so that a handler between its check of the flag and its wait can't miss
    // the notification. Sleepers are woken before the join, because the listening thread ends only
    // after its workers have finished.
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string TestServer::url(std::string_view path) const { return base_ + std::string(path); }

void TestServer::on(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(handler);
}

void TestServer::serve(const std::string& path, int status, std::string body, std::string content_type) {
  on(path, [status, body = std::move(body), content_type = std::move(content_type)](const httplib::Request&,
                                                                                    httplib::Response& res) {
    res.status = status;
    // With an empty body no content type is set either.
    if (!body.empty()) res.set_content(body, content_type);
  });
}

void TestServer::serve_slowly(const std::string& path, std::chrono::milliseconds delay, int status, std::string body,
                              std::string content_type) {
  on(path, [this, delay, status, body = std::move(body), content_type = std::move(content_type)](
               const httplib::Request&, httplib::Response& res) {
    // The result isn't needed: when the server stops, the answer is simply made early.
    sleep_for(delay);
    res.status = status;
    if (!body.empty()) res.set_content(body, content_type);
  });
}

// With "/a", 3 hops and the target "/end", "/a" goes to "/a/1", that to "/a/2" and that to "/end".
// With 0 hops no route is added.
void TestServer::redirect_chain(const std::string& first_path, int hops, const std::string& target) {
  for (int i = 0; i < hops; ++i) {
    const std::string from = i == 0 ? first_path : first_path + "/" + std::to_string(i);
    const std::string to = i + 1 == hops ? target : first_path + "/" + std::to_string(i + 1);
    on(from, [to](const httplib::Request&, httplib::Response& res) { res.set_redirect(to, 302); });
  }
}

void TestServer::serve_stalling(const std::string& path, std::string head, std::chrono::milliseconds stall,
                                std::string tail) {
  on(path,
     [this, head = std::move(head), stall, tail = std::move(tail)](const httplib::Request&, httplib::Response& res) {
       res.set_chunked_content_provider("application/octet-stream", [this, head, stall, tail, started = false](
                                                                        std::size_t, httplib::DataSink& sink) mutable {
         // httplib calls the provider repeatedly until done() or a false result. The first call
         // returns right after `head`, so that it goes out before the wait; the second waits and
         // finishes. Each request gets its own copy of the provider, so `started` is false again
         // for the next one.
         if (!started) {
           started = true;
           sink.write(head.data(), head.size());
           return true;
         }
         // A stop during the stall returns false, which aborts the answer: the client sees a body
         // cut off without its final chunk.
         if (!sleep_for(stall)) return false;
         sink.write(tail.data(), tail.size());
         sink.done();
         return true;
       });
     });
}

void TestServer::serve_trickle(const std::string& path, std::size_t size, std::size_t pieces,
                               std::chrono::milliseconds interval) {
  on(path, [this, size, pieces, interval](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [this, size, pieces, interval, body = pattern(size), sent = std::size_t{0}](
                                         std::size_t, httplib::DataSink& sink) mutable {
                                       // With 0 pieces this holds on the first call, and the body
                                       // is empty.
                                       if (sent == pieces) {
                                         sink.done();
                                         return true;
                                       }
                                       // No wait before the first piece, so the whole body takes
                                       // at least (pieces - 1) intervals.
                                       if (sent > 0 && !sleep_for(interval)) return false;
                                       // Multiplying before dividing spreads the remainder and
                                       // makes each piece begin where the last ended: 10 bytes in
                                       // 3 pieces are cut at 0, 3, 6 and 10. The product size *
                                       // pieces must fit in std::size_t.
                                       const std::size_t begin = size * sent / pieces;
                                       const std::size_t end = size * (sent + 1) / pieces;
                                       sink.write(body.data() + begin, end - begin);
                                       ++sent;
                                       return true;
                                     });
  });
}

// Returns a copy, since worker threads may add to the list as soon as the lock is released.
std::vector<RecordedRequest> TestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Counts requests of any method, including those answered with 404. The query isn't part of the
// path: "/a?x=1" counts for "/a".
std::size_t TestServer::request_count(std::string_view path) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(requests_.begin(), requests_.end(), [&](const RecordedRequest& r) { return r.path == path; }));
}

// wait_for gives the flag's value when it ends, hence the negation: true after the full duration,
// false as soon as the server stops, or at once if it already has. The lock is released during the
// wait, so other requests are still recorded and several handlers can sleep together.
bool TestServer::sleep_for(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  return !stopping_cv_.wait_for(lock, duration, [this] { return stopping_; });
}

std::string TestServer::pattern(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + i % 26);
  return out;
}

// Keeping the descriptor open holds the port, so that the system doesn't hand it to another socket
// that might accept connections while a test expects a refusal.
RefusingPort::RefusingPort() {
  const LoopbackSocket reserved = bind_loopback(0, "cannot reserve a port on 127.0.0.1");
  fd_ = reserved.fd;
  port_ = reserved.port;
}

RefusingPort::~RefusingPort() {
  if (fd_ >= 0) ::close(fd_);
}

std::string RefusingPort::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace vesprin::test
