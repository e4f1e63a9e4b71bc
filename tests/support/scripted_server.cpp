/*
 * Runs a loopback HTTP or HTTPS server whose answers come from a script. accept_loop has its own
 * thread and gives each connection another one in serve, which reads request heads, records their
 * targets and calls the script with a ScriptedExchange until the script or the peer ends the
 * connection. mutex_ guards the recorded requests, the connection list, the handshake count and
 * the stop flags. stop() wakes the waiting threads, shuts the sockets down, joins the threads and
 * only then releases TLS objects and descriptors.
 */
#include "support/scripted_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/conf.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "support/loopback.hpp"

namespace vesprin::test {

// An accepted connection, held by the server until stop(), which alone frees ssl and closes fd;
// the serving thread only shuts the socket down. ssl stays null for plain HTTP.
struct ScriptedExchange::Connection {
  int fd = -1;
  SSL* ssl = nullptr;
  std::string received;  // bytes read beyond the last request head
};

namespace {

// A script that writes to a peer which has gone would otherwise raise
// SIGPIPE and end the whole test process; blocked, the write just fails.
// The signal stays pending on this thread only and is dropped with it.
void block_sigpipe_on_this_thread() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Bytes from the peer, or 0 at its end (or on any error).
std::size_t receive_some(ScriptedExchange::Connection& c, char* buffer, std::size_t size) {
  for (;;) {
    if (c.ssl != nullptr) {
      const int got = SSL_read(c.ssl, buffer, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
      return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    const ssize_t got = ::recv(c.fd, buffer, size, 0);
    if (got < 0 && errno == EINTR) continue;
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }
}

// The next request head (without its blank line), or false at the peer's end.
bool receive_head(ScriptedExchange::Connection& c, std::string& head) {
  for (;;) {
    // One read may bring more than one head. The surplus stays in received and is searched before
    // the next read, which could otherwise block although a request is already here.
    if (const auto end = c.received.find("\r\n\r\n"); end != std::string::npos) {
      head = c.received.substr(0, end);
      c.received.erase(0, end + 4);
      return true;
    }
    char buffer[4096];
    const std::size_t got = receive_some(c, buffer, sizeof buffer);
    if (got == 0) return false;
    c.received.append(buffer, got);
  }
}

// "GET /a HTTP/1.1" gives "/a". Without a first space the result is empty; without a second it is
// the rest of the head.
std::string request_target(const std::string& head) {
  const auto first = head.find(' ');
  if (first == std::string::npos) return {};
  const auto second = head.find(' ', first + 1);
  return head.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

}  // namespace

std::string ScriptedExchange::base() const { return server_.base_; }

// A write may take only part of the bytes, so the view shrinks by what was sent until it is empty.
// False means the connection failed, possibly after some bytes had gone out.
bool ScriptedExchange::send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (connection_.ssl != nullptr) {
      // SSL_write takes an int length; chunks of at most 1 MiB keep the conversion in range.
      const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
      const int sent = SSL_write(connection_.ssl, bytes.data(), chunk);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    } else {
      const ssize_t sent = ::send(connection_.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
  }
  return true;
}

bool ScriptedExchange::sleep_for(std::chrono::milliseconds duration) { return server_.wait_for_stop(duration); }

void ScriptedExchange::hold() {
  // wait_for_stop returns true when its time runs out, so this waits hour after hour until the
  // server stops.
  while (server_.wait_for_stop(std::chrono::hours(1))) {
  }
}

ScriptedServer::ScriptedServer(Scheme scheme, Script script) : ScriptedServer(scheme, std::move(script), Options{}) {}

ScriptedServer::ScriptedServer(Scheme scheme, Script script, Options options)
    : scheme_(scheme), script_(std::move(script)), options_(options) {
  if (scheme_ == Scheme::Https) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr) throw std::runtime_error("scripted server: no TLS context");
    // tls_ owns the context from here on, so the exceptions below release it. The deleter restores
    // the type that the void pointer hides.
    tls_ = std::shared_ptr<void>(ctx, [](void* p) { SSL_CTX_free(static_cast<SSL_CTX*>(p)); });
    if (SSL_CTX_use_certificate_chain_file(ctx, options_.certificates->server_cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, options_.certificates->server_key.c_str(), SSL_FILETYPE_PEM) != 1) {
      throw std::runtime_error("scripted server: cannot load the certificate");
    }
    if (options_.tls_at_most_1_1) {
      // OpenSSL 3 negotiates TLS 1.0 and 1.1 only at security level 0, so allowing the versions
      // alone would not be enough.
      SSL_CTX_set_security_level(ctx, 0);
      if (SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION) != 1 ||
          SSL_CTX_set_max_proto_version(ctx, TLS1_1_VERSION) != 1 ||
          SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0") != 1) {
        throw std::runtime_error("scripted server: cannot limit TLS to version 1.1");
      }
    }
  }
  const LoopbackSocket listener = bind_loopback(16, "scripted server: cannot listen on 127.0.0.1");
  listen_fd_ = listener.fd;
  port_ = listener.port;
  // Becomes readable when stop() writes to it, so accept_loop can poll for a stop and for new
  // connections together.
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
  // The destructor does not run when the constructor throws, so the listener has to be closed
  // here.
  if (wake_fd_ < 0) {
    ::close(listen_fd_);
    throw std::runtime_error("scripted server: cannot listen on 127.0.0.1");
  }
  base_ = std::string(scheme_ == Scheme::Https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
  // The thread starts last because it uses the descriptors and base_ set above.
  acceptor_ = std::thread([this] { accept_loop(); });
}

ScriptedServer::~ScriptedServer() { stop(); }

std::string ScriptedServer::url(std::string_view path) const { return base_ + std::string(path); }

std::vector<std::string> ScriptedServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t ScriptedServer::connections() const {
  std::lock_guard lock(mutex_);
  return connections_.size();
}

std::size_t ScriptedServer::handshakes() const {
  std::lock_guard lock(mutex_);
  return handshakes_;
}

void ScriptedServer::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // A stop can begin between poll and this lock; the new connection is then dropped without a
    // thread.
    if (stopping_) {
      ::close(fd);
      return;
    }
    auto connection = std::make_unique<ScriptedExchange::Connection>();
    connection->fd = fd;
    // The list holds pointers, so this reference stays valid for the serving thread when
    // connections_ grows.
    ScriptedExchange::Connection& ref = *connection;
    connections_.push_back(std::move(connection));
    threads_.emplace_back([this, &ref] { serve(ref); });
  }
}

void ScriptedServer::serve(ScriptedExchange::Connection& c) {
  block_sigpipe_on_this_thread();
  // Without answers the client is connected but gets neither a handshake nor a response until the
  // server stops.
  if (!options_.answer) {
    while (wait_for_stop(std::chrono::hours(1))) {
    }
    return;
  }
  if (scheme_ == Scheme::Https) {
    c.ssl = SSL_new(static_cast<SSL_CTX*>(tls_.get()));
    if (c.ssl == nullptr || SSL_set_fd(c.ssl, c.fd) != 1 || SSL_accept(c.ssl) != 1) {
      ERR_clear_error();
      ::shutdown(c.fd, SHUT_RDWR);
      return;
    }
    std::lock_guard lock(mutex_);
    ++handshakes_;
  }
  ScriptedExchange::End end = ScriptedExchange::End::Close;
  std::string head;
  while (receive_head(c, head)) {
    ScriptedExchange exchange(*this, c);
    exchange.head = head;
    exchange.path = request_target(head);
    {
      std::lock_guard lock(mutex_);
      // The index is the position among the requests of all connections, starting at 0. Taking it
      // under the same lock as the push keeps it unique.
      exchange.index = requests_.size();
      requests_.push_back(exchange.path);
    }
    end = script_(exchange);
    if (end != ScriptedExchange::End::KeepAlive) break;
  }
  // Only End::Close sends the TLS closing alert; other endings cut the connection without one. A
  // leftover KeepAlive means that no further head could be read, so the alert is skipped too.
  if (end == ScriptedExchange::End::Close && c.ssl != nullptr) SSL_shutdown(c.ssl);
  ERR_clear_error();
  ::shutdown(c.fd, SHUT_RDWR);
}

bool ScriptedServer::wait_for_stop(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // True when the whole duration passed, false once the server is stopping. The predicate ignores
  // spurious wakeups and makes a call after the stop return at once.
  return !stopping_cv_.wait_for(lock, duration, [this] { return stopping_; });
}

void ScriptedServer::stop() {
  {
    std::lock_guard lock(mutex_);
    // A later call, such as the destructor's after an explicit stop(), must not join or close
    // anything twice.
    if (stopped_) return;
    stopped_ = true;
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
  // Once the acceptor has ended, connections_ and threads_ no longer grow, so they can be walked
  // below.
  if (acceptor_.joinable()) acceptor_.join();
  {
    // Unblocks reads and writes in progress; the descriptors stay open (and
    // so are not reused) until every thread has ended.
    std::lock_guard lock(mutex_);
    for (const auto& c : connections_) ::shutdown(c->fd, SHUT_RDWR);
  }
  // mutex_ is not held here, because serving threads need it to leave wait_for_stop or record a
  // request.
  for (std::thread& t : threads_) t.join();
  for (const auto& c : connections_) {
    if (c->ssl != nullptr) SSL_free(c->ssl);
    ::close(c->fd);
  }
  ::close(listen_fd_);
  ::close(wake_fd_);
}

namespace {

// Each section is found through the name given before it; system_default holds the settings
// OpenSSL applies to new TLS contexts.
constexpr const char* OLD_TLS_CONFIGURATION =
    "openssl_conf = openssl_init\n"
    "[openssl_init]\n"
    "ssl_conf = ssl_sect\n"
    "[ssl_sect]\n"
    "system_default = system_default_sect\n"
    "[system_default_sect]\n"
    "MinProtocol = TLSv1\n"
    "CipherString = DEFAULT:@SECLEVEL=0\n";

}  // namespace

OldTlsAllowedByDefault::OldTlsAllowedByDefault() {
  // OpenSSL loads the system configuration by itself once per process. Forcing that now keeps it
  // from happening later and replacing the settings loaded below.
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_CONFIG, nullptr);
  const std::unique_ptr<BIO, decltype(&BIO_free)> text(BIO_new_mem_buf(OLD_TLS_CONFIGURATION, -1), &BIO_free);
  const std::unique_ptr<CONF, decltype(&NCONF_free)> conf(NCONF_new(nullptr), &NCONF_free);
  long error_line = 0;
  if (!text || !conf || NCONF_load_bio(conf.get(), text.get(), &error_line) != 1 ||
      CONF_modules_load(conf.get(), nullptr, 0) != 1) {
    ERR_clear_error();
    throw std::runtime_error("OpenSSL does not take the configuration that allows TLS 1.0 and 1.1");
  }
}

OldTlsAllowedByDefault::~OldTlsAllowedByDefault() {
  // Back to the system's configuration.
  CONF_modules_unload(1);
  // A null file name selects the default configuration file, and the flag accepts that there may
  // be none.
  CONF_modules_load_file(nullptr, nullptr, CONF_MFLAGS_IGNORE_MISSING_FILE);
  ERR_clear_error();
}

// Connects with an otherwise unconfigured client context and returns the negotiated version, such
// as "TLSv1.2", or an empty string on failure. The context is made anew on each call because it
// takes up OpenSSL's defaults at creation.
std::string default_client_tls_version(int port) {
  const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
  if (!ctx) return {};
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string version;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    SSL* ssl = SSL_new(ctx.get());
    if (ssl != nullptr && SSL_set_fd(ssl, fd) == 1 && SSL_connect(ssl) == 1) {
      version = SSL_get_version(ssl);
      SSL_shutdown(ssl);
    }
    // SSL_free accepts null, so this also covers a failed SSL_new.
    SSL_free(ssl);
  }
  ERR_clear_error();
  ::close(fd);
  return version;
}

}  // namespace vesprin::test
