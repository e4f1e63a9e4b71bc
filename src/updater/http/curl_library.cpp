#include "updater/http/curl_library.hpp"

#include <mutex>

namespace vesprin::updater {
namespace {

// The set-up shared by every use: made by the first, undone with the last.
// A use may end on any thread; the lock keeps a set-up and an undoing from
// running at once (libcurl counts them, so either may come first).
struct SharedSetUp {
  std::mutex lock;
  std::weak_ptr<const CurlFunctions> current;
};

SharedSetUp& shared_set_up() {
  static SharedSetUp shared;
  return shared;
}

}  // namespace

Expected<CurlInUse> use_curl() {
  auto functions = curl_functions();
  if (!functions) return std::unexpected(functions.error());
  SharedSetUp& shared = shared_set_up();
  const std::lock_guard hold(shared.lock);
  if (CurlInUse in_use = shared.current.lock()) return in_use;
  const CurlFunctions* curl = *functions;
  if (curl->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail("libcurl could not be set up");
  CurlInUse in_use(curl, [&shared](const CurlFunctions* done) {
    const std::lock_guard undo(shared.lock);
    done->global_cleanup();
  });
  shared.current = in_use;
  return in_use;
}

}  // namespace vesprin::updater
