// Standard Base64 (alphabet A-Z a-z 0-9 + /, "=" fill to a multiple of four
// characters), as the update key and the release signatures are written.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace vesprin::updater::base64 {

// The strict decoder. The first rule that a text breaks, in this order,
// names the failure:
//  1. A byte outside the alphabet and not "=": "Invalid symbol {byte},
//     offset {offset}." with the byte's value in decimal and its 0-based
//     offset; the leftmost such byte is reported.
//  2. A "=" followed later by a symbol: the same message for the first "="
//     of the text (byte 61).
//  3. A length that is not a multiple of four (fill left out, a stray
//     character): "Invalid input length: {number of characters}".
//  4. More than two "=" at the end: "Invalid padding".
//  5. A last symbol before the fill whose bits that fall outside the decoded
//     bytes are not all zero: "Invalid last symbol {byte}, offset {offset}."
// The empty text decodes to no bytes.
[[nodiscard]] Expected<std::vector<std::uint8_t>> decode(std::string_view text);

// The encoding with "=" fill; decode(encode(b)) == b for all bytes b.
[[nodiscard]] std::string encode(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string encode(std::string_view bytes);

}  // namespace vesprin::updater::base64
