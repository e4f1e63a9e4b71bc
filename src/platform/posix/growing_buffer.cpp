#include "platform/growing_buffer.hpp"

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>

#include "platform/os_error.hpp"

namespace vesprin::platform {

Expected<GrowingBuffer::Reservation> GrowingBuffer::reserve_address_space(std::size_t capacity) {
  // Whole steps, and one more to align the start to a step: transparent
  // huge pages only back aligned ranges. A mapping without access is not
  // charged against the commit limit; mprotect charges each step as it is
  // made writable.
  if (capacity > MAX_CAPACITY) return fail(os_error_text(ENOMEM));
  const std::size_t reserved = (capacity + COMMIT_STEP - 1) / COMMIT_STEP * COMMIT_STEP;
  const std::size_t mapped = reserved + COMMIT_STEP;
  void* raw = mmap(nullptr, mapped, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return fail(os_error_text(errno));
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + COMMIT_STEP - 1) / COMMIT_STEP * COMMIT_STEP;
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t end = aligned + reserved;
  if (start + mapped > end) munmap(reinterpret_cast<void*>(end), start + mapped - end);
  auto* data = reinterpret_cast<std::uint8_t*>(aligned);
  // Refused (EINVAL) where the kernel has no transparent huge pages: the
  // buffer then grows in ordinary pages.
  (void)madvise(data, reserved, MADV_HUGEPAGE);
  return Reservation{data, reserved};
}

Expected<void> GrowingBuffer::commit_memory(std::uint8_t* from, std::size_t length) {
  if (mprotect(from, length, PROT_READ | PROT_WRITE) != 0) return fail(os_error_text(errno));
  // Every page of the step in one call rather than one fault per page as
  // the bytes reach it. Before Linux 5.14 the call is refused (EINVAL) and
  // the faults come as before; any other refusal (ENOMEM) means the memory
  // is not there, and the step is given back.
  if (madvise(from, length, MADV_POPULATE_WRITE) != 0 && errno != EINVAL) {
    const int error = errno;
    (void)madvise(from, length, MADV_DONTNEED);
    (void)mprotect(from, length, PROT_NONE);
    return fail(os_error_text(error));
  }
  return {};
}

void GrowingBuffer::release_address_space(const Reservation& reservation) noexcept {
  munmap(reservation.data, reservation.reserved);
}

}  // namespace vesprin::platform
