#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>

#include "platform/memory.hpp"

namespace vesprin::platform {
namespace {

// Fresh committed pages, not page-aligned at either end: every byte stays
// as it was, written or not.
TEST(MemoryWin32, MakeResidentKeepsTheBytes) {
  const std::size_t size = std::size_t{8} << 20;
  auto* bytes = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(bytes, nullptr);
  bytes[0] = 1;
  bytes[409607] = 2;
  bytes[size - 1] = 3;
  make_resident(bytes + 1, size - 2);
  make_resident(bytes, 0);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[409607], 2);
  EXPECT_EQ(bytes[size - 1], 3);
  EXPECT_EQ(bytes[size / 2], 0);
  VirtualFree(bytes, 0, MEM_RELEASE);
}

}  // namespace
}  // namespace vesprin::platform
