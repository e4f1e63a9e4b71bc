// The error value of every fallible operation: a display text, shown to the
// player after a Spanish prefix or, for the fatal paths, written to stderr.
//
// One shape throughout: `Error`, its text. Where callers branch on what went
// wrong, the error is a `KindError<Kind>`: the same text plus a kind from
// the module's own enumeration; it converts to `Error` where only the text
// goes on.
//
// A failure is passed up with `pass_up`:
//
//   auto key = read_public_key(text);
//   if (!key) return pass_up(key);
#pragma once
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace vesprin {

struct Error {
  std::string message;

  friend bool operator==(const Error&, const Error&) = default;
};

template <class Kind>
struct KindError : Error {
  Kind kind{};

  friend bool operator==(const KindError&, const KindError&) = default;
};

template <class T>
using Expected = std::expected<T, Error>;

// A failure with the text `message`: a literal, a constant or a text put
// together on the spot alike.
[[nodiscard]] inline std::unexpected<Error> fail(std::string_view message) {
  return std::unexpected<Error>(Error{std::string(message)});
}

template <class Kind>
[[nodiscard]] std::unexpected<KindError<Kind>> fail(Kind kind, std::string_view message) {
  return std::unexpected(KindError<Kind>{{std::string(message)}, kind});
}

// The error of a failed `result`, to return from a function that fails
// with it (or with an `Error`, which a `KindError` converts to).
template <class T, class E>
[[nodiscard]] std::unexpected<E> pass_up(std::expected<T, E>& result) {
  return std::unexpected(std::move(result.error()));
}
template <class T, class E>
[[nodiscard]] std::unexpected<E> pass_up(std::expected<T, E>&& result) {
  return std::unexpected(std::move(result.error()));
}
template <class T, class E>
[[nodiscard]] std::unexpected<E> pass_up(const std::expected<T, E>& result) {
  return std::unexpected(result.error());
}

}  // namespace vesprin
