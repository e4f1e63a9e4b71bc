// The strict JSON reader shared by every record the launcher reads: the
// local configuration, the versions manifest and the release manifest.
//
// Rules: UTF-8 only, no byte-order mark, no comments, no trailing commas,
// only space, tab, line feed and carriage return around the one top-level
// value, and at most `MAX_DEPTH` nested arrays and objects. The result is a
// small tree that keeps object members in document order, duplicate keys
// included, numbers exactly as written, and the byte offsets that error
// messages point at.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesprin::json {

inline constexpr std::size_t MAX_DEPTH = 128;

// 1-based line; the column counts bytes, and is the column of the last byte
// read when the error was found (0 when nothing of the line was read yet).
struct Position {
  std::size_t line = 1;
  std::size_t column = 0;

  friend bool operator==(const Position&, const Position&) = default;
};

// What made a text unreadable, and where. Kept apart from the launcher's
// `Error`, which has room for the text only: `to_error` (json/decode.hpp)
// turns one into the other with the position written into the text, where
// a conversion would silently drop it.
struct ParseError {
  std::string message;
  std::optional<Position> position;

  // The message, followed by " at line {} column {}" when a position is known.
  [[nodiscard]] std::string text() const;
};

template <class T>
using Result = std::expected<T, ParseError>;

enum class Kind : std::uint8_t { Null, Boolean, Number, String, Array, Object };

struct Member;

struct Value {
  Kind kind = Kind::Null;
  bool boolean = false;
  // A string's contents after unescaping, or a number's literal as written.
  std::string text;
  std::vector<Value> items;     // Array
  std::vector<Member> members;  // Object, in document order, duplicates kept
  std::size_t begin = 0;        // byte offset of the value's first byte
  std::size_t end = 0;          // byte offset just past its last byte
};

struct Member {
  std::string key;
  std::size_t key_end = 0;  // byte offset just past the key's closing quote
  Value value;
};

// The message of a text too large to hold in memory.
inline constexpr std::string_view OUT_OF_MEMORY = "out of memory";

// The position of an error found after reading the first `consumed` bytes.
[[nodiscard]] Position position_after(std::string_view text, std::size_t consumed);

// Parses one JSON text. Syntax errors carry their position; running out of
// memory is an error too, never an exception.
[[nodiscard]] Result<Value> parse(std::string_view text);

}  // namespace vesprin::json
