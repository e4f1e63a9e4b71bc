/*
 * Converts between bytes and padded Base64 text. decode() scans the whole text for bad symbols and
 * misplaced fill before it builds any output, then turns each group of four symbols into one to
 * three bytes. It accepts only the canonical spelling, which is the one encode() writes. Both
 * directions rest on ALPHABET, from which VALUES is computed at compile time.
 */
#include "updater/signing/base64.hpp"

#include <algorithm>
#include <array>

namespace vesprin::updater::base64 {
namespace {

constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Real values end at 63, so this cannot be mistaken for one.
constexpr std::uint8_t NOT_A_SYMBOL = 0xFF;

constexpr std::array<std::uint8_t, 256> make_values() {
  std::array<std::uint8_t, 256> values{};
  values.fill(NOT_A_SYMBOL);
  for (std::size_t i = 0; i < ALPHABET.size(); ++i) {
    values[static_cast<unsigned char>(ALPHABET[i])] = static_cast<std::uint8_t>(i);
  }
  return values;
}
constexpr std::array<std::uint8_t, 256> VALUES = make_values();

std::unexpected<Error> symbol_error(const char* what, unsigned char byte, std::size_t offset) {
  return fail(std::string(what) + " " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".");
}

}  // namespace

Expected<std::vector<std::uint8_t>> decode(std::string_view text) {
  const std::size_t length = text.size();
  // Offset of the first "=", which must start the fill at the very end.
  std::size_t fill_start = length;
  std::size_t misplaced_fill = length;
  for (std::size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '=') {
      if (fill_start == length) fill_start = i;
      continue;
    }
    if (VALUES[byte] == NOT_A_SYMBOL) return symbol_error("Invalid symbol", byte, i);
    // In "QQ=A" the "A" shows that the "=" at offset 2 came too early. The scan still goes on, so
    // an invalid symbol further along is reported in its place.
    if (fill_start != length && misplaced_fill == length) misplaced_fill = fill_start;
  }
  if (misplaced_fill != length) return symbol_error("Invalid symbol", '=', misplaced_fill);
  if (length % 4 != 0) return fail("Invalid input length: " + std::to_string(length));
  const std::size_t fill = length - fill_start;
  // "====" has a fill of 4 and stops here; without this test the size computed below would wrap
  // around.
  if (fill > 2) return fail("Invalid padding");

  std::vector<std::uint8_t> bytes;
  bytes.reserve(length / 4 * 3 - fill);
  for (std::size_t i = 0; i < fill_start; i += 4) {
    // The last group may hold only 2 or 3 symbols before its fill.
    const std::size_t symbols = std::min<std::size_t>(4, fill_start - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      // Missing symbols count as zero, which keeps the group at 24 bits and the shifts below the
      // same for every length.
      const std::uint32_t value = k < symbols ? VALUES[static_cast<unsigned char>(text[i + k])] : 0;
      group = (group << 6) | value;
    }
    if (symbols < 4) {
      // 2 symbols carry 12 bits for one byte, 3 carry 18 bits for two; the
      // bits beyond those bytes must be zero or the text is not canonical.
      const std::uint32_t unused_mask = symbols == 2 ? 0x00FFFF : 0x0000FF;
      // "QQ==" gives 0x410000 and decodes to 0x41. "QR==" gives 0x411000, whose extra bit is
      // refused at offset 1, the "R".
      if ((group & unused_mask) != 0) {
        const std::size_t last = i + symbols - 1;
        return symbol_error("Invalid last symbol", static_cast<unsigned char>(text[last]), last);
      }
    }
    bytes.push_back(static_cast<std::uint8_t>(group >> 16));
    if (symbols >= 3) bytes.push_back(static_cast<std::uint8_t>(group >> 8));
    if (symbols == 4) bytes.push_back(static_cast<std::uint8_t>(group));
  }
  return bytes;
}

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string text;
  // Rounds up to whole groups: 4 bytes need 8 characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    text += ALPHABET[(group >> 18) & 63];
    text += ALPHABET[(group >> 12) & 63];
    text += ALPHABET[(group >> 6) & 63];
    text += ALPHABET[group & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One byte left over gives two symbols and "==", two give three symbols and "=". The absent low
  // bits stay zero, as decode() demands.
  if (rest > 0) {
    std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) group |= std::uint32_t{bytes[i + 1]} << 8;
    text += ALPHABET[(group >> 18) & 63];
    text += ALPHABET[(group >> 12) & 63];
    text += rest == 2 ? ALPHABET[(group >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

std::string encode(std::string_view bytes) {
  return encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace vesprin::updater::base64
