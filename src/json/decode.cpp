#include "json/decode.hpp"

#include <limits>

#include "base/text.hpp"

namespace vesprin::json {
namespace {

// Goes by spelling, not by value: `1e3` and `1.0` count as floating point, and so does `-0`, which
// a u32 field thus refuses as a wrong type.
bool is_integer_literal(std::string_view literal) {
  return literal.find_first_of(".eE") == std::string_view::npos && literal != "-0";
}

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\u{";
          if (byte >= 0x10) out += text::hex_digit(byte >> 4);
          out += text::hex_digit(byte);
          out += '}';
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

ParseError Context::error(std::string message, std::size_t consumed) const {
  ParseError e{std::move(message), std::nullopt};
  if (positions_) e.position = position_after(text_, consumed);
  return e;
}

std::string describe_unexpected(const Value& value) {
  switch (value.kind) {
    case Kind::Null: return "null";
    case Kind::Boolean: return value.boolean ? "boolean `true`" : "boolean `false`";
    case Kind::Number: return (is_integer_literal(value.text) ? "integer `" : "floating point `") + value.text + "`";
    case Kind::String: return "string " + quoted(value.text);
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}

ParseError invalid_type(const Value& value, std::string_view expected, const Context& context) {
  return context.error("invalid type: " + describe_unexpected(value) + ", expected " + std::string(expected),
                       value.end);
}

Result<std::string> Decoder<std::string>::decode(const Value& value, const Context& context) {
  if (value.kind != Kind::String) return std::unexpected(invalid_type(value, "a string", context));
  return value.text;
}

Result<std::uint32_t> Decoder<std::uint32_t>::decode(const Value& value, const Context& context) {
  if (value.kind != Kind::Number || !is_integer_literal(value.text)) {
    return std::unexpected(invalid_type(value, "u32", context));
  }
  const auto out_of_range = [&] {
    return std::unexpected(context.error("invalid value: integer `" + value.text + "`, expected u32", value.end));
  };
  if (value.text.front() == '-') return out_of_range();
  // An integer literal without a sign is nothing but digits.
  const auto n = text::decimal_number(value.text);
  if (!n || *n > std::numeric_limits<std::uint32_t>::max()) return out_of_range();
  return static_cast<std::uint32_t>(*n);
}

}  // namespace vesprin::json
