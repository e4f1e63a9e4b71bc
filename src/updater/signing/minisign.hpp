// Readers of the minisign public-key and signature file texts into records
// of fixed size. Only the layout is checked here; verify.hpp does the
// cryptography.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace vesprin::updater::minisign {

using AlgorithmId = std::array<std::uint8_t, 2>;
using KeyId = std::array<std::uint8_t, 8>;

inline constexpr AlgorithmId ALGORITHM_PLAIN{'E', 'd'};      // signs the bytes themselves
inline constexpr AlgorithmId ALGORITHM_PREHASHED{'E', 'D'};  // signs their BLAKE2b-512 hash

inline constexpr std::string_view INVALID_ENCODING = "Invalid encoding in minisign data";
inline constexpr std::string_view UNSUPPORTED_ALGORITHM =
    "This signature algorithm is not supported by this implementation";

struct PublicKey {
  AlgorithmId algorithm{};
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  AlgorithmId algorithm{};
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Line 1 is an untrusted comment (not examined), line 2 the Base64 of
// exactly 42 bytes. Lines end at a line feed; a carriage return before it is
// not part of the line; lines after the second are ignored. Layout faults
// give INVALID_ENCODING, an algorithm id other than "Ed" or "ED" gives
// UNSUPPORTED_ALGORITHM (layout faults are reported first).
[[nodiscard]] Expected<PublicKey> read_public_key(std::string_view text);

// Line 1 an untrusted comment, line 2 Base64 of exactly 74 bytes, line 3
// "trusted comment: " and its text, line 4 Base64 of exactly 64 bytes;
// further lines are ignored. Failures as for read_public_key.
[[nodiscard]] Expected<Signature> read_signature(std::string_view text);

// One "key:value" field of a trusted comment: the key runs up to the first
// colon, the value is the rest (colons included).
struct CommentField {
  std::string_view key;
  std::string_view value;
  friend bool operator==(const CommentField&, const CommentField&) = default;
};

// The tab-separated fields of a trusted comment, such as
// "timestamp:1700000000\tfile:setup.exe\tversion:0.2.0\tformat:nsis", in
// order, viewing into `comment`. A field without a colon (minisign's own
// "hashed") is left out.
[[nodiscard]] std::vector<CommentField> trusted_comment_fields(std::string_view comment);

}  // namespace vesprin::updater::minisign
