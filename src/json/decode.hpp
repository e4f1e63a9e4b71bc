// Typed decoding of the JSON tree into the launcher's records.
//
// A record lists its fields once, in field order (see `field`); the shared
// `decode_record` then applies the launcher's rules to it: a record is an
// object (keys in any order, unlisted keys skipped whatever their value, a
// listed key twice or a required key missing is an error) or an array of
// its field values in field order (exactly as many as there are fields).
// Fields of type std::optional may be absent or null; every other field is
// required.
//
// A type becomes decodable by specialising `Decoder<T>` with
//   static Result<T> decode(const Value&, const Context&);
// Strings, u32, optionals, vectors and string-keyed maps come ready.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "json/json.hpp"

namespace vesprin::json {

// What decoding errors point at: the text the tree came from, or nothing
// when messages are to carry no position.
class Context {
 public:
  Context() = default;
  explicit Context(std::string_view text) : text_(text), positions_(true) {}

  // An error found after reading the first `consumed` bytes of the text.
  [[nodiscard]] ParseError error(std::string message, std::size_t consumed) const;

 private:
  std::string_view text_;
  bool positions_ = false;
};

// How a value shows in "invalid type" messages: null, boolean `true`,
// integer `1`, floating point `1.5`, string "1", sequence, map.
[[nodiscard]] std::string describe_unexpected(const Value& value);

// "invalid type: {unexpected}, expected {expected}", at the end of `value`.
[[nodiscard]] ParseError invalid_type(const Value& value, std::string_view expected, const Context& context);

template <class T>
struct Decoder;

template <>
struct Decoder<std::string> {
  static Result<std::string> decode(const Value& value, const Context& context);
};

template <>
struct Decoder<std::uint32_t> {
  static Result<std::uint32_t> decode(const Value& value, const Context& context);
};

template <class T>
struct Decoder<std::optional<T>> {
  static Result<std::optional<T>> decode(const Value& value, const Context& context) {
    if (value.kind == Kind::Null) return std::optional<T>();
    auto inner = Decoder<T>::decode(value, context);
    if (!inner) return pass_up(inner);
    return std::optional<T>(std::move(*inner));
  }
};

template <class T>
struct Decoder<std::vector<T>> {
  static Result<std::vector<T>> decode(const Value& value, const Context& context) {
    if (value.kind != Kind::Array) return std::unexpected(invalid_type(value, "a sequence", context));
    std::vector<T> out;
    out.reserve(value.items.size());
    for (const Value& item : value.items) {
      auto element = Decoder<T>::decode(item, context);
      if (!element) return pass_up(element);
      out.push_back(std::move(*element));
    }
    return out;
  }
};

// A JSON object read as a map; a key given twice keeps its last value.
template <class T>
struct Decoder<std::map<std::string, T>> {
  static Result<std::map<std::string, T>> decode(const Value& value, const Context& context) {
    if (value.kind != Kind::Object) return std::unexpected(invalid_type(value, "a map", context));
    std::map<std::string, T> out;
    for (const Member& member : value.members) {
      auto element = Decoder<T>::decode(member.value, context);
      if (!element) return pass_up(element);
      out.insert_or_assign(member.key, std::move(*element));
    }
    return out;
  }
};

// One field of a record, as `field` below makes it: `key` is its JSON key,
// `alias` another key accepted in its place (empty: none), `required`
// whether a record without it is an error (false for a std::optional
// member), and `read` decodes the field's value into its member of the
// record, failing with the decoding's error or with the message of the
// field's check ("invalid value for `pub_date`: ..."), reported at the value.
template <class Record>
struct Field {
  std::string_view key;
  std::string_view alias;
  bool required = true;
  std::function<Result<void>(const Value&, const Context&, Record&)> read;
};

namespace detail {
template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;
}  // namespace detail

// A field stored in `member`, with a check of the decoded value that fails
// with the message to report (at the value) or succeeds.
template <class Record, class M, class Check>
Field<Record> field(std::string_view key, M Record::*member, Check check, std::string_view alias = {}) {
  Field<Record> f;
  f.key = key;
  f.alias = alias;
  f.required = !detail::is_optional<M>;
  f.read = [member, check](const Value& value, const Context& context, Record& record) -> Result<void> {
    auto decoded = Decoder<M>::decode(value, context);
    if (!decoded) return pass_up(decoded);
    if (Expected<void> checked = check(*decoded); !checked) {
      return std::unexpected(context.error(std::move(checked.error().message), value.end));
    }
    record.*member = std::move(*decoded);
    return {};
  };
  return f;
}

template <class Record, class M>
Field<Record> field(std::string_view key, M Record::*member) {
  return field(key, member, [](const M&) { return Expected<void>(); });
}

// Applies the record rules; `name` is how messages call the record
// ("struct LatestManifest").
template <class Record>
Result<Record> decode_record(const Value& value, const Context& context, std::string_view name,
                             std::span<const Field<Record>> fields) {
  Record record{};
  if (value.kind == Kind::Object) {
    std::vector<bool> seen(fields.size(), false);
    for (const Member& member : value.members) {
      std::size_t i = 0;
      while (i < fields.size() && member.key != fields[i].key &&
             (fields[i].alias.empty() || member.key != fields[i].alias)) {
        ++i;
      }
      if (i == fields.size()) continue;
      if (seen[i]) {
        return std::unexpected(context.error("duplicate field `" + std::string(fields[i].key) + "`", member.key_end));
      }
      seen[i] = true;
      if (auto read = fields[i].read(member.value, context, record); !read) return pass_up(read);
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!seen[i] && fields[i].required) {
        return std::unexpected(context.error("missing field `" + std::string(fields[i].key) + "`", value.end));
      }
    }
    return record;
  }
  if (value.kind == Kind::Array) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i >= value.items.size()) {
        return std::unexpected(context.error("invalid length " + std::to_string(value.items.size()) + ", expected " +
                                                 std::string(name) + " with " + std::to_string(fields.size()) +
                                                 (fields.size() == 1 ? " element" : " elements"),
                                             value.end));
      }
      if (auto read = fields[i].read(value.items[i], context, record); !read) return pass_up(read);
    }
    if (value.items.size() > fields.size()) {
      return std::unexpected(context.error("trailing characters", value.items[fields.size()].begin + 1));
    }
    return record;
  }
  return std::unexpected(invalid_type(value, name, context));
}

template <class Record, std::size_t N>
Result<Record> decode_record(const Value& value, const Context& context, std::string_view name,
                             const Field<Record> (&fields)[N]) {
  return decode_record<Record>(value, context, name, std::span<const Field<Record>>(fields, N));
}

// Parses `text` and decodes it as T; messages carry their position.
template <class T>
Result<T> read(std::string_view text) {
  auto tree = parse(text);
  if (!tree) return pass_up(tree);
  try {
    return Decoder<T>::decode(*tree, Context(text));
  } catch (const std::bad_alloc&) {
    return std::unexpected(ParseError{std::string(OUT_OF_MEMORY), position_after(text, text.size())});
  }
}

// Decodes an already parsed value; messages carry no position.
template <class T>
Result<T> from_value(const Value& value) {
  try {
    return Decoder<T>::decode(value, Context());
  } catch (const std::bad_alloc&) {
    return std::unexpected(ParseError{std::string(OUT_OF_MEMORY), std::nullopt});
  }
}

// The launcher's error value for a JSON error, position included.
[[nodiscard]] inline Error to_error(const ParseError& error) { return Error{error.text()}; }

// read<T>, with a failure as the launcher's error value (to_error): what the
// readers of whole files and bodies hand on.
template <class T>
Expected<T> read_as(std::string_view text) {
  auto value = read<T>(text);
  if (!value) return std::unexpected(to_error(value.error()));
  return std::move(*value);
}

}  // namespace vesprin::json
