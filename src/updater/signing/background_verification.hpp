// The installer's verification with its hashing on a thread of its own,
// behind the download: while the transfer receives the next bytes, the
// thread hashes those that have arrived, so that on a machine with two cores
// the hash of a prehashed ("ED") signature costs next to nothing on top of
// the transfer, where hashing on the download's thread would add its whole
// time to it.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>

#include "base/error.hpp"
#include "updater/signing/verify.hpp"

namespace vesprin::updater {

// InstallerVerification's interface and verdicts. The bytes handed to add()
// are read later, on the thread: they must lie one after the other in
// memory, as the download's buffer keeps them, and stay there, unchanged,
// until finish() or the destructor has returned. Make the object after the
// buffer, so that it goes first. A chunk that does not follow the previous
// one, or a thread that cannot be started, makes add() hash on the caller's
// thread from then on, with the same verdict (for such a chunk a refusal,
// as InstallerVerification::finish judges only one run of memory).
class BackgroundVerification {
 public:
  BackgroundVerification(std::string_view signature_base64, std::string_view public_keys);
  // Waits for the thread, which stops without hashing what is left.
  ~BackgroundVerification();
  BackgroundVerification(const BackgroundVerification&) = delete;
  BackgroundVerification& operator=(const BackgroundVerification&) = delete;

  // The installer's next bytes, in order.
  void add(std::span<const std::uint8_t> chunk);

  // Waits until every byte added has been hashed, then gives
  // InstallerVerification::finish's verdict on `installer`.
  [[nodiscard]] Expected<void> finish(std::span<const std::uint8_t> installer, const OfferedRelease& offered);

 private:
  // The thread's loop: hashes [start_, start_ + published_) as published_
  // grows, until stop() sets drain_ or cancel_.
  void hash_behind();
  // Ends the thread, after it has hashed everything added when `drain`;
  // add() hashes on the caller's thread from then on.
  void stop(bool drain);

  // The thread is woken once this much more has arrived, not for every
  // chunk: waking it for each of libcurl's 16 KiB chunks costs both threads
  // more than hashing the chunk does.
  static constexpr std::uint64_t WAKE_EVERY = std::uint64_t{1} << 20;

  InstallerVerification verification_;
  const std::uint8_t* start_ = nullptr;  // the first chunk's bytes
  std::uint64_t added_ = 0;              // bytes added since start_
  std::uint64_t woken_at_ = 0;           // added_ when the thread was last woken
  // What the thread may hash, and the stop flags, under mutex_. A mutex and
  // a condition variable, not std::atomic's wait and notify: the MinGW
  // runtime's atomic wait can lose a notify, which left the verification
  // waiting for ever at the end of a download.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::uint64_t published_ = 0;  // bytes from start_
  bool drain_ = false;
  bool cancel_ = false;
  std::thread thread_;
  bool on_caller_thread_ = false;
};

}  // namespace vesprin::updater
