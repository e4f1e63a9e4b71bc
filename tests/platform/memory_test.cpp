// make_resident on Linux: the kernel maps every whole page of the range in
// one call (mincore reports them resident) and the bytes already there stay.
#include "platform/memory.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesprin::platform {
namespace {

// How many of the pages of [data, data + size) are resident.
std::size_t resident_pages(std::uint8_t* data, std::size_t size) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> residency((size + page - 1) / page);
  if (mincore(data, size, residency.data()) != 0) return 0;
  std::size_t resident = 0;
  for (const unsigned char flags : residency) resident += flags & 1;
  return resident;
}

TEST(Memory, MakeResidentMapsTheRangeAtOnceAndKeepsItsBytes) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t size = std::size_t{16} << 20;
  void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* bytes = static_cast<std::uint8_t*>(mapped);
  bytes[0] = 1;
  bytes[page * 100 + 7] = 2;
  bytes[size - 1] = 3;
  EXPECT_EQ(resident_pages(bytes, size), 3u);

  // Not aligned at either end: the partial pages there are the caller's
  // to fault in; every whole page between them is mapped.
  make_resident(bytes + 1, size - 2);
  EXPECT_EQ(resident_pages(bytes + page, size - 2 * page), size / page - 2);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[page * 100 + 7], 2);
  EXPECT_EQ(bytes[size - 1], 3);
  EXPECT_EQ(bytes[page * 200], 0);

  // Nothing to do for a range within one page, or an empty one.
  make_resident(bytes + 10, 100);
  make_resident(bytes, 0);
  munmap(mapped, size);
}

}  // namespace
}  // namespace vesprin::platform
