// The growing buffer on Linux: address space reserved for the capacity,
// memory mapped only a step at a time as bytes arrive (mincore reports what
// is resident), bytes that never move, and failures that leave the buffer
// as it was.
#include "platform/growing_buffer.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/os_error.hpp"

namespace vesprin::platform {
namespace {

constexpr std::size_t kStep = GrowingBuffer::COMMIT_STEP;

// How many bytes of [data, data + size) are resident, in whole pages; -1
// when the range is not mapped at all.
long long resident_bytes(const std::uint8_t* data, std::size_t size) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> residency((size + page - 1) / page);
  if (mincore(const_cast<std::uint8_t*>(data), size, residency.data()) != 0) return -1;
  long long resident = 0;
  for (const unsigned char flags : residency) resident += flags & 1;
  return resident * static_cast<long long>(page);
}

// `size` bytes of a sequence that differs from one step to the next.
std::vector<std::uint8_t> counting(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4093);
  return bytes;
}

// The VmFlags of the mapping that holds `address` (/proc/self/smaps).
std::string mapping_flags(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> begin >> dash >> end && dash == '-') {
      inside = begin <= at && at < end;
    } else if (inside && line.starts_with("VmFlags:")) {
      return line;
    }
  }
  return "";
}

TEST(GrowingBuffer, CommitsOnlyAStepAheadOfItsBytes) {
  const std::size_t capacity = std::size_t{512} << 20;
  auto buffer = GrowingBuffer::reserve(capacity);
  ASSERT_TRUE(buffer) << buffer.error().message;
  EXPECT_EQ(buffer->capacity(), capacity);
  EXPECT_EQ(buffer->size(), 0u);
  EXPECT_EQ(buffer->committed(), 0u);
  EXPECT_TRUE(buffer->bytes().empty());

  // 1 KiB: the first 64 KiB committed and mapped, nothing beyond them.
  const std::vector<std::uint8_t> all = counting(std::size_t{5} << 20);
  ASSERT_TRUE(buffer->append(std::span(all).first(1024)));
  const std::uint8_t* const data = buffer->bytes().data();
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % kStep, 0u) << "huge pages need an aligned start";
  EXPECT_EQ(buffer->committed(), GrowingBuffer::FIRST_COMMIT);
  EXPECT_EQ(resident_bytes(data, capacity), static_cast<long long>(GrowingBuffer::FIRST_COMMIT));

  // Doubling up to a step: 100 KiB in all take 128 KiB.
  ASSERT_TRUE(buffer->append(std::span(all).subspan(1024, 99 * 1024)));
  EXPECT_EQ(buffer->committed(), 2 * GrowingBuffer::FIRST_COMMIT);

  // The rest in libcurl-sized pieces: the bytes stay where they are, and the
  // commitment follows them a step at a time.
  for (std::size_t at = 100 * 1024; at < all.size(); at += 16384) {
    ASSERT_TRUE(buffer->append(std::span(all).subspan(at, std::min<std::size_t>(16384, all.size() - at))));
  }
  EXPECT_EQ(buffer->bytes().data(), data);
  EXPECT_EQ(buffer->size(), all.size());
  EXPECT_TRUE(std::ranges::equal(buffer->bytes(), all));
  EXPECT_EQ(buffer->committed(), 3 * kStep);
  EXPECT_EQ(resident_bytes(data, capacity), static_cast<long long>(3 * kStep));

  // Huge pages asked for where the kernel has them ("hg").
  std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  if (std::getline(enabled, modes) && modes.find("[never]") == std::string::npos) {
    EXPECT_NE(mapping_flags(data).find(" hg"), std::string::npos) << mapping_flags(data);
  }
}

TEST(GrowingBuffer, RefusesBytesPastItsCapacityAndKeepsWhatItHolds) {
  auto buffer = GrowingBuffer::reserve(3000);
  ASSERT_TRUE(buffer);
  const std::vector<std::uint8_t> bytes = counting(3000);
  ASSERT_TRUE(buffer->append(std::span(bytes).first(2999)));
  const std::uint8_t one[2] = {1, 2};
  const auto over = buffer->append(one);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "2 more bytes do not fit in a buffer of 3000 bytes holding 2999");
  EXPECT_EQ(buffer->size(), 2999u);
  ASSERT_TRUE(buffer->append(std::span(bytes).last(1)));
  ASSERT_TRUE(buffer->append({}));
  EXPECT_TRUE(std::ranges::equal(buffer->bytes(), bytes));
  EXPECT_EQ(buffer->committed(), GrowingBuffer::FIRST_COMMIT);

  // Capacity 0, also the default: nothing reserved, nothing taken.
  auto reserved_empty = GrowingBuffer::reserve(0);
  ASSERT_TRUE(reserved_empty);
  GrowingBuffer default_empty;
  for (GrowingBuffer* empty : {&*reserved_empty, &default_empty}) {
    EXPECT_TRUE(empty->append({}));
    EXPECT_EQ(empty->append(one).error().message, "2 more bytes do not fit in a buffer of 0 bytes holding 0");
    EXPECT_TRUE(empty->bytes().empty());
    EXPECT_EQ(empty->committed(), 0u);
  }
}

// A capacity whose rounding to whole steps (and the alignment step) would
// wrap around is refused before any of it is reserved: otherwise a tiny
// reservation would stand for an enormous capacity, and append() would
// write past it.
TEST(GrowingBuffer, RefusesACapacityWhoseRoundingWouldWrapAround) {
  const std::size_t largest = std::numeric_limits<std::size_t>::max();
  for (const std::size_t capacity : {largest, largest - kStep + 2, largest - kStep, GrowingBuffer::MAX_CAPACITY + 1}) {
    SCOPED_TRACE(capacity);
    const auto buffer = GrowingBuffer::reserve(capacity);
    ASSERT_FALSE(buffer);
    EXPECT_EQ(buffer.error().message, os_error_text(ENOMEM));
  }
  // The largest allowed one is asked of the system, which has no such
  // address space either.
  EXPECT_FALSE(GrowingBuffer::reserve(GrowingBuffer::MAX_CAPACITY));
}

TEST(GrowingBuffer, MovesWithoutCopyingAndGivesTheAddressSpaceBack) {
  auto made = GrowingBuffer::reserve(std::size_t{64} << 20);
  ASSERT_TRUE(made);
  const std::vector<std::uint8_t> bytes = counting(100000);
  ASSERT_TRUE(made->append(bytes));
  const std::uint8_t* const data = made->bytes().data();

  GrowingBuffer moved = std::move(*made);
  EXPECT_EQ(moved.bytes().data(), data);
  EXPECT_TRUE(std::ranges::equal(moved.bytes(), bytes));
  EXPECT_EQ(made->size(), 0u);
  EXPECT_EQ(made->capacity(), 0u);

  GrowingBuffer assigned;
  assigned = std::move(moved);
  EXPECT_TRUE(std::ranges::equal(assigned.bytes(), bytes));
  EXPECT_EQ(resident_bytes(data, kStep), static_cast<long long>(2 * GrowingBuffer::FIRST_COMMIT));
  assigned = GrowingBuffer{};
  EXPECT_EQ(resident_bytes(data, kStep), -1) << "still mapped after the buffer was dropped";
}

// In a child process whose writable data may grow by 9 MiB only (the
// reservation itself counts for nothing): four steps fit, the fifth is
// refused as the system refuses it, and the buffer keeps its bytes.
void fill_with_capped_data_segment() {
  const std::vector<std::uint8_t> piece(kStep, 0x5a);
  const std::string expected = "Cannot allocate memory (os error " + std::to_string(ENOMEM) + ")";
  auto buffer = GrowingBuffer::reserve(std::size_t{512} << 20);
  if (!buffer) std::_Exit(2);
  std::ifstream statm("/proc/self/statm");
  std::size_t pages[6] = {};  // size resident shared text lib data
  for (std::size_t& value : pages) statm >> value;
  rlimit limit{};
  getrlimit(RLIMIT_DATA, &limit);
  limit.rlim_cur = pages[5] * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (9u << 20);
  if (setrlimit(RLIMIT_DATA, &limit) != 0) std::_Exit(3);
  for (int i = 0; i < 4; ++i) {
    if (!buffer->append(piece)) std::_Exit(4);
  }
  const auto refused = buffer->append(piece);
  if (refused) std::_Exit(5);
  if (refused.error().message != expected) std::_Exit(6);
  std::_Exit(buffer->size() == 4 * kStep && buffer->bytes().back() == 0x5a ? 0 : 7);
}

TEST(GrowingBufferDeathTest, MemoryTheSystemRefusesIsAnError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' own mappings count against the cap";
#else
  EXPECT_EXIT(fill_with_capped_data_segment(), testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace vesprin::platform
