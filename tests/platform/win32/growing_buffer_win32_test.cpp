// The growing buffer on Windows: the capacity reserved, memory committed a
// step at a time as bytes arrive (VirtualQuery tells committed from
// reserved), bytes that never move, and the region released with the
// buffer.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "platform/growing_buffer.hpp"
#include "platform/os_error.hpp"

namespace vesprin::platform {
namespace {

constexpr std::size_t kStep = GrowingBuffer::COMMIT_STEP;

// The state (MEM_COMMIT, MEM_RESERVE, MEM_FREE) of the page at `address`
// and how far from there the same state runs.
struct Region {
  DWORD state = 0;
  std::size_t size = 0;
};
Region region_at(const void* address) {
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(address, &info, sizeof info) == 0) return {};
  return {info.State, info.RegionSize};
}

TEST(GrowingBufferWin32, CommitsAStepAtATimeInsideItsReservation) {
  const std::size_t capacity = std::size_t{512} << 20;
  auto buffer = GrowingBuffer::reserve(capacity);
  ASSERT_TRUE(buffer) << buffer.error().message;
  std::vector<std::uint8_t> all(std::size_t{5} << 20);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i * 7 + i / 4093);

  ASSERT_TRUE(buffer->append(std::span(all).first(1024)));
  const std::uint8_t* const data = buffer->bytes().data();
  const std::size_t first_commit = GrowingBuffer::FIRST_COMMIT;
  EXPECT_EQ(buffer->committed(), first_commit);
  const Region first = region_at(data);
  EXPECT_EQ(first.state, static_cast<DWORD>(MEM_COMMIT));
  EXPECT_EQ(first.size, first_commit);
  const Region rest = region_at(data + first_commit);
  EXPECT_EQ(rest.state, static_cast<DWORD>(MEM_RESERVE));
  EXPECT_EQ(rest.size, capacity - first_commit);

  for (std::size_t at = 1024; at < all.size(); at += 16384) {
    ASSERT_TRUE(buffer->append(std::span(all).subspan(at, std::min<std::size_t>(16384, all.size() - at))));
  }
  EXPECT_EQ(buffer->bytes().data(), data);
  EXPECT_TRUE(std::ranges::equal(buffer->bytes(), all));
  EXPECT_EQ(buffer->committed(), 3 * kStep);
  EXPECT_EQ(region_at(data).size, 3 * kStep);
  EXPECT_EQ(region_at(data + 3 * kStep).state, static_cast<DWORD>(MEM_RESERVE));

  const std::uint8_t more[1] = {1};
  auto full = GrowingBuffer::reserve(10);
  ASSERT_TRUE(full);
  ASSERT_TRUE(full->append(std::span(all).first(10)));
  EXPECT_EQ(full->append(more).error().message, "1 more bytes do not fit in a buffer of 10 bytes holding 10");

  *buffer = GrowingBuffer{};
  EXPECT_EQ(region_at(data).state, static_cast<DWORD>(MEM_FREE));
}

// A capacity whose rounding to whole steps would wrap around is refused
// before VirtualAlloc is asked: otherwise a reservation of a step or less
// would stand for an enormous capacity, and append() would write past it.
TEST(GrowingBufferWin32, RefusesACapacityWhoseRoundingWouldWrapAround) {
  const std::size_t largest = std::numeric_limits<std::size_t>::max();
  for (const std::size_t capacity : {largest, largest - kStep + 2, largest - kStep, GrowingBuffer::MAX_CAPACITY + 1}) {
    SCOPED_TRACE(capacity);
    const auto buffer = GrowingBuffer::reserve(capacity);
    ASSERT_FALSE(buffer);
    EXPECT_EQ(buffer.error().message, os_error_text(ERROR_NOT_ENOUGH_MEMORY));
  }
  EXPECT_FALSE(GrowingBuffer::reserve(GrowingBuffer::MAX_CAPACITY));
}

}  // namespace
}  // namespace vesprin::platform
