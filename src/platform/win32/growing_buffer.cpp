#include "platform/growing_buffer.hpp"

#include "base/win32/windows.hpp"
#include "platform/os_error.hpp"
#include "platform/win32/last_error.hpp"

namespace vesprin::platform {

Expected<GrowingBuffer::Reservation> GrowingBuffer::reserve_address_space(std::size_t capacity) {
  // Reserved address space is neither charged nor mapped; VirtualAlloc
  // aligns it to 64 KiB, which a step is a multiple of.
  if (capacity > MAX_CAPACITY) return fail(os_error_text(ERROR_NOT_ENOUGH_MEMORY));
  const std::size_t reserved = (capacity + COMMIT_STEP - 1) / COMMIT_STEP * COMMIT_STEP;
  void* data = VirtualAlloc(nullptr, reserved, MEM_RESERVE, PAGE_NOACCESS);
  if (data == nullptr) return fail(win32::last_error_text());
  return Reservation{static_cast<std::uint8_t*>(data), reserved};
}

Expected<void> GrowingBuffer::commit_memory(std::uint8_t* from, std::size_t length) {
  // Charged against the commit limit now, or refused; the pages themselves
  // come zeroed at the first touch.
  if (VirtualAlloc(from, length, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
    return fail(win32::last_error_text());
  }
  return {};
}

void GrowingBuffer::release_address_space(const Reservation& reservation) noexcept {
  VirtualFree(reservation.data, 0, MEM_RELEASE);
}

}  // namespace vesprin::platform
