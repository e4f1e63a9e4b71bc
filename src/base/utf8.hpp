// UTF-8 checks and lossy decoding for text that comes from outside (files,
// process output, HTTP bodies and the messages that quote them), and the
// encoding of single characters.
#pragma once
#include <string>
#include <string_view>

namespace vesprin::utf8 {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
[[nodiscard]] bool is_valid(std::string_view bytes);

// `bytes` with every maximal invalid sequence replaced by U+FFFD, the way
// the WHATWG and Unicode's "best practice" decoders substitute.
[[nodiscard]] std::string decode_lossy(std::string_view bytes);

// The first character of `bytes` as decode_lossy reads it: its whole UTF-8
// sequence, or U+FFFD in place of an invalid one (which decode_lossy
// replaces the same way). Empty for empty `bytes`.
[[nodiscard]] std::string_view first_character(std::string_view bytes);

// The UTF-8 form of one code point (U+FFFD for a surrogate or a value
// above U+10FFFF).
[[nodiscard]] std::string encode(char32_t code_point);

}  // namespace vesprin::utf8
