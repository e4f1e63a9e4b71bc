#include "platform/single_instance.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/os_error.hpp"
#include "platform/paths.hpp"
#include "platform/posix/fd.hpp"

namespace vesprin::platform {

struct SingleInstance::State {
  // The first start's socket; none in a later start. The serving thread
  // keeps the state, and with it the claim, for the rest of the process's
  // life.
  posix::Fd listener;
  std::mutex mutex;  // guards bring_forward, and is held while it runs
  std::function<void()> bring_forward;
};

namespace {

// What a later start sends to ask for the window.
constexpr char BRING_FORWARD = 'F';

// How long the first start waits for a connected peer to send its request.
constexpr int REQUEST_WAIT_MS = 1000;

using posix::Fd;

// The abstract address of the claim: a NUL, then the name; nothing on disk.
struct Address {
  sockaddr_un address{};
  socklen_t length = 0;
};

Address address_of(const std::string& name) {
  Address result;
  result.address.sun_family = AF_UNIX;
  const std::size_t size = std::min(name.size(), sizeof result.address.sun_path - 1);
  std::memcpy(result.address.sun_path + 1, name.data(), size);
  result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + size);
  return result;
}

// Whether the process at the other end runs as this user: the name can be
// taken by anyone on the machine.
bool peer_is_this_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

// Close-on-exec from the start, so that no program the launcher starts (the
// game, an installer) holds the claim after the launcher has ended.
Expected<Fd> new_socket(int flags) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0));
  if (!fd.valid()) return fail(os_error_text(errno));
  return fd;
}

// The bound and listening socket, or none when another process holds the
// name.
Expected<Fd> listen_on(const Address& address) {
  auto socket = new_socket(0);
  if (!socket) return pass_up(socket);
  if (::bind(socket->get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
    if (errno == EADDRINUSE) return Fd();
    return fail(os_error_text(errno));
  }
  if (::listen(socket->get(), 8) != 0) return fail(os_error_text(errno));
  return socket;
}

// Asks the holder of the name for its window: true once asked, false when
// nobody listens any more (the holder has just ended).
Expected<bool> ask_holder(const Address& address) {
  // Never blocks: a holder too busy to take the connection is no reason to
  // hang; the launcher then runs without the claim.
  auto socket = new_socket(SOCK_NONBLOCK);
  if (!socket) return pass_up(socket);
  if (::connect(socket->get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
    if (errno == ECONNREFUSED) return false;
    return fail(os_error_text(errno));
  }
  if (!peer_is_this_user(socket->get())) return fail("the launcher's claim is held by another user");
  if (::send(socket->get(), &BRING_FORWARD, 1, MSG_NOSIGNAL) != 1) return fail(os_error_text(errno));
  return true;
}

// One later start's request, read within a short wait.
bool read_request(int fd) {
  if (!peer_is_this_user(fd)) return false;
  pollfd wait{fd, POLLIN, 0};
  if (::poll(&wait, 1, REQUEST_WAIT_MS) != 1) return false;
  char request = 0;
  return ::recv(fd, &request, 1, 0) == 1 && request == BRING_FORWARD;
}

// The first start's thread: takes one connection after the other for the
// rest of the process's life.
void serve(const std::shared_ptr<SingleInstance::State>& state) {
  for (;;) {
    const Fd peer(::accept4(state->listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!peer.valid()) {
      // Out of descriptors or memory for a moment: no busy loop meanwhile.
      if (errno != EINTR && errno != ECONNABORTED) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    if (!read_request(peer.get())) continue;
    const std::lock_guard lock(state->mutex);
    if (state->bring_forward) state->bring_forward();
  }
}

}  // namespace

bool SingleInstance::first() const { return state_ && state_->listener.valid(); }

void SingleInstance::on_bring_forward(std::function<void()> bring_forward) {
  if (!state_) return;
  const std::lock_guard lock(state_->mutex);
  state_->bring_forward = std::move(bring_forward);
}

std::string single_instance_name(const std::filesystem::path& program) {
  // The user is part of the name: another user's launcher of the same file
  // is no concern of this one.
  return "vesprin-launcher-" + std::to_string(::getuid()) + "-" + path_digest(program.lexically_normal().native());
}

Expected<SingleInstance> claim_single_instance(std::string_view) {
  const auto program = executable_path();
  if (!program) return pass_up(program);
  const Address address = address_of(single_instance_name(*program));
  // A holder that ends between our two steps frees the name: try again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    auto listener = listen_on(address);
    if (!listener) return pass_up(listener);
    if (listener->valid()) {
      auto state = std::make_shared<SingleInstance::State>();
      state->listener = std::move(*listener);
      try {
        std::thread([state] { serve(state); }).detach();
      } catch (const std::system_error&) {
        // Held all the same; later starts still end, only the window stays
        // where it is.
      }
      return SingleInstance(std::move(state));
    }
    const auto asked = ask_holder(address);
    if (!asked) return pass_up(asked);
    if (*asked) return SingleInstance(std::make_shared<SingleInstance::State>());
  }
  return fail("the launcher's claim changed hands too often");
}

}  // namespace vesprin::platform
