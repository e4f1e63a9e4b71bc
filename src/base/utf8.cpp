/*
 * Checks, repairs and produces UTF-8. One scanner, sequence_length, judges the sequence at an
 * index; is_valid, decode_lossy and first_character all rest on it, so they agree on what is
 * malformed. encode works the other way, from a number to bytes, without the scanner.
 */
#include "base/utf8.hpp"

#include <cstddef>
#include <cstdint>

namespace vesprin::utf8 {
namespace {

// Length of the valid sequence starting at `i`, or 0 and in `invalid_length`
// the number of bytes that make up the maximal invalid prefix.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& invalid_length) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t b0 = byte(i);
  // Set before any return, so that a failure still skips one byte and decode_lossy's loop moves
  // on.
  invalid_length = 1;
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  std::uint8_t low = 0x80, high = 0xBF;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    // Only the second byte's range is narrowed: here against overlong forms, after 0xED against
    // surrogates.
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0;
    const std::uint8_t b = byte(i + k);
    if (b < low || b > high) return 0;
    low = 0x80;
    high = 0xBF;
    // For E2 82 41 this stops at 2: one U+FFFD stands for E2 82, and 41 is then read afresh as
    // "A".
    invalid_length = k + 1;
  }
  return need + 1;
}

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

bool is_valid(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t invalid = 0;
    const std::size_t n = sequence_length(bytes, i, invalid);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string decode_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t invalid = 0;
    const std::size_t n = sequence_length(bytes, i, invalid);
    if (n != 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append(REPLACEMENT);
      i += invalid;
    }
  }
  return out;
}

std::string_view first_character(std::string_view bytes) {
  if (bytes.empty()) return {};
  std::size_t invalid = 0;
  const std::size_t n = sequence_length(bytes, 0, invalid);
  // The view points into the caller's bytes or at the constant, so it may live only as long as
  // those bytes.
  return n == 0 ? REPLACEMENT : bytes.substr(0, n);
}

std::string encode(char32_t code_point) {
  if ((code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF) code_point = 0xFFFD;
  std::string out;
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    // U+20AC gives E2 82 AC: its top 4 bits, then two groups of 6.
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
  return out;
}

}  // namespace vesprin::utf8
