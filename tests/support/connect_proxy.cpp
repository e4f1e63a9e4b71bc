/*
 * Accepts clients on one thread and serves each on a thread of its own, which reads the request
 * head, records its target, connects to the named port on loopback and then copies bytes both
 * ways. The accept loop, the serving threads and the destructor share the socket and target lists
 * under one mutex, and an atomic stop flag ends the loops. Serving threads only shut sockets down;
 * the destructor closes them after joining the threads.
 */
#include "support/connect_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <string_view>

#include "base/text.hpp"
#include "support/loopback.hpp"

namespace vesprin::test {
namespace {

// The longest a loop waits in poll() before it looks at stopping_ again.
constexpr int POLL_MS = 100;

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed peer into an error; otherwise SIGPIPE could end the whole test process.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// A connection to 127.0.0.1:port, or -1.
int connect_loopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The port of a "host:port" target (also "[v6]:port"); 0 when there is none.
int target_port(std::string_view target) {
  const auto colon = target.rfind(':');
  // The colon and at most five digits may remain: "localhost:8443" leaves 14 - 9 = 5 characters
  // and passes. "host:99999" passes here too, but fails the range check below.
  if (colon == std::string_view::npos || colon + 1 == target.size() || target.size() - colon > 6) return 0;
  const auto port = text::decimal_number(target.substr(colon + 1));
  return port && *port <= 65535 ? static_cast<int>(*port) : 0;
}

}  // namespace

ConnectProxy::ConnectProxy() {
  const LoopbackSocket listener = bind_loopback(16, "the test proxy cannot listen on 127.0.0.1");
  listener_ = listener.fd;
  port_ = listener.port;
  acceptor_ = std::thread([this] { accept_loop(); });
}

ConnectProxy::~ConnectProxy() {
  stopping_ = true;
  // Once the acceptor has ended, connections_ can't grow, so it is walked below without the lock.
  acceptor_.join();
  {
    const std::lock_guard lock(mutex_);
    // Wakes threads blocked in send() or recv(). The lock must be released before the joins, since
    // a serving thread may still need it to record a target or a socket.
    for (const int fd : open_sockets_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& connection : connections_) connection.join();
  for (const int fd : open_sockets_) ::close(fd);
  ::close(listener_);
}

std::string ConnectProxy::url() const { return "http://" + address(); }

std::string ConnectProxy::address() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> ConnectProxy::targets() const {
  const std::lock_guard lock(mutex_);
  return targets_;
}

void ConnectProxy::accept_loop() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, POLL_MS) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const std::lock_guard lock(mutex_);
    open_sockets_.push_back(client);
    connections_.emplace_back([this, client] { serve(client); });
  }
}

void ConnectProxy::serve(int client) {
  // The request head, up to its blank line.
  std::string head;
  std::array<char, 4096> buffer;
  // The size is checked before each read, so head can reach 16383 + 4096 = 20479 bytes.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384 && !stopping_) {
    pollfd readable{client, POLLIN, 0};
    if (::poll(&readable, 1, POLL_MS) <= 0) continue;
    const ssize_t got = ::recv(client, buffer.data(), buffer.size(), 0);
    if (got <= 0) return;
    head.append(buffer.data(), static_cast<std::size_t>(got));
  }
  const auto end_of_head = head.find("\r\n\r\n");
  if (end_of_head == std::string::npos) return;
  const std::string_view line(head.data(), head.find("\r\n"));
  const auto first_space = line.find(' ');
  const auto second_space = line.find(' ', first_space + 1);
  const std::string method(line.substr(0, first_space));
  const std::string target(line.substr(first_space + 1, second_space - first_space - 1));
  {
    const std::lock_guard lock(mutex_);
    // Recorded before the upstream connection is tried, so targets answered with 502 are listed
    // too.
    targets_.push_back(method == "CONNECT" ? target : method + " " + target);
  }
  if (method != "CONNECT") {
    send_all(client, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  const int port = target_port(target);
  const int upstream = port != 0 ? connect_loopback(port) : -1;
  if (upstream < 0) {
    send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    open_sockets_.push_back(upstream);
  }
  // Bytes the client sent right behind its head may have arrived in the same read; they go
  // upstream first, before the copying starts.
  if (!send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n") ||
      !send_all(upstream, std::string_view(head).substr(end_of_head + 4))) {
    ::shutdown(upstream, SHUT_RDWR);
    return;
  }
  // Both ways until either side ends.
  std::array<pollfd, 2> ends{pollfd{client, POLLIN, 0}, pollfd{upstream, POLLIN, 0}};
  while (!stopping_) {
    if (::poll(ends.data(), ends.size(), POLL_MS) <= 0) continue;
    bool done = false;
    for (int side = 0; side < 2 && !done; ++side) {
      // Any event counts, not just POLLIN: after a hang-up or an error, recv() reports the end.
      if (ends[side].revents == 0) continue;
      const ssize_t got = ::recv(ends[side].fd, buffer.data(), buffer.size(), 0);
      done = got <= 0 || !send_all(ends[1 - side].fd, std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
    if (done) break;
  }
  ::shutdown(client, SHUT_RDWR);
  ::shutdown(upstream, SHUT_RDWR);
}

}  // namespace vesprin::test
