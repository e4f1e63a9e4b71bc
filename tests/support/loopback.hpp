// Sockets for the tests' own servers, always on 127.0.0.1 and on a port the
// system chooses, so that tests never reach another address and never
// collide on a port.
#pragma once
#include <string>

namespace vesprin::test {

struct LoopbackSocket {
  int fd = -1;
  int port = 0;
};

// A TCP socket bound to 127.0.0.1, listening with `backlog` when it is above
// 0; with 0 it is only bound, so that connections to its port are refused.
// Throws std::runtime_error(`failure`) when the socket cannot be made.
[[nodiscard]] LoopbackSocket bind_loopback(int backlog, const std::string& failure);

}  // namespace vesprin::test
