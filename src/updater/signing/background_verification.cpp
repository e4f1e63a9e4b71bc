/*
 * Hashes a download on a second thread while it is still arriving. add() copies no bytes: it
 * raises published_ under the mutex, and hash_behind() hashes from start_ up to that count. stop()
 * joins the thread, after which only the caller's thread touches verification_, so finish() needs
 * no lock.
 */
#include "updater/signing/background_verification.hpp"

#include <mutex>
#include <system_error>

namespace vesprin::updater {

BackgroundVerification::BackgroundVerification(std::string_view signature_base64, std::string_view public_keys)
    : verification_(signature_base64, public_keys) {}

BackgroundVerification::~BackgroundVerification() { stop(false); }

void BackgroundVerification::hash_behind() {
  std::uint64_t hashed = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (cancel_) return;
    if (published_ > hashed) {
      const std::uint64_t available = published_;
      lock.unlock();
      // The lock is released while hashing so that add() can publish more; the next pass sees the
      // new count without needing a wake.
      verification_.add({start_ + hashed, static_cast<std::size_t>(available - hashed)});
      hashed = available;
      lock.lock();
    } else if (drain_) {
      return;
    } else {
      wake_.wait(lock);
    }
  }
}

void BackgroundVerification::stop(bool drain) {
  // There is no thread before the first chunk, after a failed start or after an earlier stop, so
  // the destructor may follow finish().
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    (drain ? drain_ : cancel_) = true;
  }
  wake_.notify_one();
  thread_.join();
  // Whatever comes after is hashed here.
  on_caller_thread_ = true;
}

void BackgroundVerification::add(std::span<const std::uint8_t> chunk) {
  if (chunk.empty()) return;
  if (!on_caller_thread_ && start_ != nullptr && chunk.data() != start_ + added_) {
    // Not where the thread reads: it finishes what it has, and the rest is
    // hashed here, in order.
    stop(true);
  }
  if (on_caller_thread_) return verification_.add(chunk);
  if (start_ == nullptr) {
    start_ = chunk.data();
    try {
      thread_ = std::thread([this] { hash_behind(); });
    } catch (const std::system_error&) {
      on_caller_thread_ = true;
      return verification_.add(chunk);
    }
  }
  added_ += chunk.size();
  {
    const std::lock_guard lock(mutex_);
    published_ = added_;
  }
  // Less than WAKE_EVERY may stay unhashed until stop(true) wakes the thread.
  if (added_ - woken_at_ >= WAKE_EVERY) {
    woken_at_ = added_;
    wake_.notify_one();
  }
}

Expected<void> BackgroundVerification::finish(std::span<const std::uint8_t> installer, const OfferedRelease& offered) {
  stop(true);
  return verification_.finish(installer, offered);
}

}  // namespace vesprin::updater
