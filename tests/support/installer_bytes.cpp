/*
 * Makes arbitrary test bytes begin like a Windows program or installer package. The kind selects a
 * header, which is laid over a by-value copy, so bytes beyond the header survive.
 */
#include "support/installer_bytes.hpp"

#include <algorithm>

namespace vesprin::test {
namespace {

void put_little_endian(std::string& bytes, std::size_t at, std::uint32_t value, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string written_over(std::string bytes, const std::string& header) {
  if (bytes.size() < header.size()) bytes.resize(header.size());
  std::copy(header.begin(), header.end(), bytes.begin());
  return bytes;
}

}  // namespace

std::string windows_program_header(std::uint16_t machine) {
  std::string header(WINDOWS_PROGRAM_HEADER_SIZE, '\0');
  header[0] = 'M';
  header[1] = 'Z';
  // 0x3C holds the offset of the PE signature, low byte first: 0x40 becomes 40 00 00 00 and must
  // match the position written next.
  put_little_endian(header, 0x3C, 0x40, 4);
  // The explicit length keeps the two zero bytes, where a plain C string would end.
  header.replace(0x40, 4, std::string("PE\0\0", 4));
  put_little_endian(header, 0x44, machine, 2);
  return header;
}

std::string as_windows_program(std::string bytes, std::uint16_t machine) {
  return written_over(std::move(bytes), windows_program_header(machine));
}

std::string as_windows_installer_package(std::string bytes) {
  return written_over(std::move(bytes), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
}

std::string as_installer_of_kind(std::string bytes, const std::string& kind) {
  return kind == "wix" ? as_windows_installer_package(std::move(bytes)) : as_windows_program(std::move(bytes));
}

}  // namespace vesprin::test
