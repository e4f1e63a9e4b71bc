/*
 * Appends bytes to an address range reserved up front, committing memory just ahead of the data.
 * The code keeps size_ <= committed_ <= reserved_ and size_ <= capacity_. One object owns the
 * range at a time, and release() returns it on destruction or before a move assignment.
 */
#include "platform/growing_buffer.hpp"

#include <cstring>
#include <string>
#include <utility>

namespace vesprin::platform {
namespace {

// The memory to commit for `needed` bytes: doubling up to a step, whole
// steps after that. The reservation covers the capacity rounded up to a
// step, so this never leaves it.
std::size_t commit_target(std::size_t needed) {
  if (needed >= GrowingBuffer::COMMIT_STEP) {
    return (needed + GrowingBuffer::COMMIT_STEP - 1) / GrowingBuffer::COMMIT_STEP * GrowingBuffer::COMMIT_STEP;
  }
  // 100,000 bytes give 131,072. Doubling from 64 KiB lands exactly on COMMIT_STEP, so later whole
  // steps continue from an aligned end.
  std::size_t target = GrowingBuffer::FIRST_COMMIT;
  while (target < needed) target *= 2;
  return target;
}

}  // namespace

Expected<GrowingBuffer> GrowingBuffer::reserve(std::size_t capacity) {
  GrowingBuffer buffer;
  if (capacity == 0) return buffer;
  auto reservation = reserve_address_space(capacity);
  if (!reservation) return pass_up(reservation);
  buffer.data_ = reservation->data;
  buffer.reserved_ = reservation->reserved;
  buffer.capacity_ = capacity;
  return buffer;
}

// The source is left with capacity 0 and a null data_, so its destructor releases nothing.
GrowingBuffer::GrowingBuffer(GrowingBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      reserved_(std::exchange(other.reserved_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      size_(std::exchange(other.size_, 0)),
      committed_(std::exchange(other.committed_, 0)) {}

GrowingBuffer& GrowingBuffer::operator=(GrowingBuffer&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    reserved_ = std::exchange(other.reserved_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    size_ = std::exchange(other.size_, 0);
    committed_ = std::exchange(other.committed_, 0);
  }
  return *this;
}

GrowingBuffer::~GrowingBuffer() { release(); }

void GrowingBuffer::release() noexcept {
  if (data_ != nullptr) release_address_space({data_, reserved_});
  data_ = nullptr;
  reserved_ = capacity_ = size_ = committed_ = 0;
}

Expected<void> GrowingBuffer::append(std::span<const std::uint8_t> bytes) {
  // Subtracting cannot wrap, as size_ never exceeds capacity_; adding the two sizes could.
  if (bytes.size() > capacity_ - size_) {
    return fail(std::to_string(bytes.size()) + " more bytes do not fit in a buffer of " + std::to_string(capacity_) +
                " bytes holding " + std::to_string(size_));
  }
  const std::size_t needed = size_ + bytes.size();
  if (needed > committed_) {
    const std::size_t target = commit_target(needed);
    // Only the part past committed_ is requested, and committed_ moves after success, so a failed
    // append changes no field.
    if (auto committed = commit_memory(data_ + committed_, target - committed_); !committed) return committed;
    committed_ = target;
  }
  // An empty span may have a null pointer, which memcpy must not get even for zero bytes.
  if (!bytes.empty()) std::memcpy(data_ + size_, bytes.data(), bytes.size());
  size_ = needed;
  return {};
}

}  // namespace vesprin::platform
