// A local HTTP proxy for tests that only tunnels (CONNECT), on 127.0.0.1
// with a port chosen by the system. Whatever host a client names, the
// tunnel goes to 127.0.0.1 on the port it names: tests give their servers
// host names (so that a request that bypasses the proxy cannot reach them
// the same way) and no connection ever leaves the machine.
//
//   vesprin::test::ConnectProxy proxy;
//   ... a client with proxy.url() requests https://localhost:{port}/x ...
//   EXPECT_EQ(proxy.targets(), std::vector<std::string>{"localhost:" + port});
//
// Any other request is answered with 405 and recorded as "METHOD target".
// The destructor closes every connection and joins every thread.
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vesprin::test {

class ConnectProxy {
 public:
  // Throws std::runtime_error when no port can be had.
  ConnectProxy();
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  [[nodiscard]] int port() const { return port_; }
  // "http://127.0.0.1:{port}", as a client's proxy setting.
  [[nodiscard]] std::string url() const;
  // "127.0.0.1:{port}", as Windows' proxy settings write it.
  [[nodiscard]] std::string address() const;

  // The target of every CONNECT received ("host:port"), in order, and every
  // other request's method and target.
  [[nodiscard]] std::vector<std::string> targets() const;

 private:
  void accept_loop();
  void serve(int client);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;

  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
  std::vector<int> open_sockets_;
  std::vector<std::thread> connections_;
};

}  // namespace vesprin::test
