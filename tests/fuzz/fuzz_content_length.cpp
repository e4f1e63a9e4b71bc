// The HTTP client's Content-Length reader against the rule read
// independently: an optional "+", then decimal digits whose value fits in an
// unsigned 64-bit number; nothing else gives a size. Properties: the same
// answer as std::from_chars on the digits, and a size printed back in
// decimal reads back to itself.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "updater/http/response_head.hpp"

namespace {

std::optional<std::uint64_t> model(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value = fuzz::as_text(data, size);
  const auto length = vesprin::updater::parse_content_length(value);
  FUZZ_CHECK(length == model(value));
  if (length) {
    FUZZ_CHECK(vesprin::updater::parse_content_length(std::to_string(*length)) == length);
    FUZZ_CHECK(vesprin::updater::parse_content_length("+" + std::to_string(*length)) == length);
  }
  return 0;
}
