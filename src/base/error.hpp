// The error value of every fallible operation: a display text, shown to the
// player after a Spanish prefix or, for the fatal paths, written to stderr.
#pragma once
#include <expected>
#include <string>

namespace vesprin {

struct Error {
  std::string message;

  friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Expected = std::expected<T, Error>;

[[nodiscard]] inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace vesprin
