// One contiguous run of bytes that grows in place up to a capacity fixed
// when it is made, holding memory only for the bytes it has been given: how
// the downloaded installer is kept.
//
// The address space for the whole capacity is reserved at once and costs
// nothing; memory is committed (charged to the process and mapped) only as
// bytes are appended: up to the next power of two of them from FIRST_COMMIT
// on, then in steps of COMMIT_STEP aligned to the start, so that a buffer
// holds at most twice its bytes while small and never more than one step
// beyond them after that. The bytes never move: a span of them stays valid
// while the buffer lives, and growing never copies them.
//
// Linux: an anonymous mapping without access, made readable and writable
// step by step (mprotect, which charges the step against the system's
// commit limit) and filled in with one call per step (MADV_POPULATE_WRITE,
// Linux 5.14 on; before that the pages come one fault at a time), with
// transparent huge pages asked for where the system offers them, which
// removes most of the cost of faulting the memory in. Windows: VirtualAlloc
// reserves, then commits each step (4 KiB pages; large pages need a
// privilege players do not have).
#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "base/error.hpp"

namespace vesprin::platform {

class GrowingBuffer {
 public:
  // The commit step, also the alignment of the reservation on Linux: one
  // huge page of x86-64, a whole number of pages on every system.
  static constexpr std::size_t COMMIT_STEP = std::size_t{2} << 20;
  // The least memory committed for the first bytes: a whole number of pages
  // on every system.
  static constexpr std::size_t FIRST_COMMIT = std::size_t{64} << 10;
  // The largest capacity whose reservation can be sized at all: rounded up
  // to a whole step, with one step more for the alignment on Linux, it still
  // fits in a size_t. No system has that much address space either.
  static constexpr std::size_t MAX_CAPACITY =
      std::numeric_limits<std::size_t>::max() / COMMIT_STEP * COMMIT_STEP - COMMIT_STEP;

  // Reserves address space for `capacity` bytes; nothing is committed yet.
  // Failure: the system's text when the address space is not there, also
  // its out-of-memory text for a capacity above MAX_CAPACITY, before any
  // arithmetic on it could wrap around.
  [[nodiscard]] static Expected<GrowingBuffer> reserve(std::size_t capacity);

  // A buffer of capacity 0, which holds nothing and reserves nothing.
  GrowingBuffer() noexcept = default;
  GrowingBuffer(GrowingBuffer&& other) noexcept;
  GrowingBuffer& operator=(GrowingBuffer&& other) noexcept;
  GrowingBuffer(const GrowingBuffer&) = delete;
  GrowingBuffer& operator=(const GrowingBuffer&) = delete;
  // Gives the memory and the address space back.
  ~GrowingBuffer();

  // Appends `bytes`, committing memory for them first when they go past
  // what is committed. Failures, which leave the buffer as it was: "{n}
  // more bytes do not fit in a buffer of {capacity} bytes holding {size}",
  // or the system's text when it cannot commit the memory.
  [[nodiscard]] Expected<void> append(std::span<const std::uint8_t> bytes);

  [[nodiscard]] std::span<const std::uint8_t> bytes() const noexcept { return {data_, size_}; }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }
  // The bytes of memory committed: a power of two from FIRST_COMMIT up to
  // COMMIT_STEP, then a whole number of steps.
  [[nodiscard]] std::size_t committed() const noexcept { return committed_; }

 private:
  // The system's part (posix/, win32/). `reserved` is at least `capacity`
  // rounded up to COMMIT_STEP.
  struct Reservation {
    std::uint8_t* data = nullptr;
    std::size_t reserved = 0;
  };
  [[nodiscard]] static Expected<Reservation> reserve_address_space(std::size_t capacity);
  // Makes [from, from + length) of a reservation readable, writable and
  // backed by memory; on failure none of it is.
  [[nodiscard]] static Expected<void> commit_memory(std::uint8_t* from, std::size_t length);
  static void release_address_space(const Reservation& reservation) noexcept;

  void release() noexcept;

  std::uint8_t* data_ = nullptr;
  std::size_t reserved_ = 0;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  std::size_t committed_ = 0;
};

}  // namespace vesprin::platform
