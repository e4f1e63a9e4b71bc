// The UTF-8 check and the lossy decoding that HTTP bodies and files go
// through, against an independent validator. Properties: the check agrees
// with the validator; lossy decoding always yields valid UTF-8, leaves valid
// text unchanged, is idempotent, and keeps every valid sequence of the input
// in order (removing the replacement characters it adds, and those already
// there, from both sides leaves the same text as removing the invalid bytes).
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "fuzz_support.hpp"

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// The valid sequences of `s` in order, U+FFFD and invalid bytes dropped.
std::string valid_parts(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t taken = 0;
    for (std::size_t n = 1; n <= 4 && i + n <= s.size(); ++n) {
      const std::string_view candidate = s.substr(i, n);
      if (fuzz::is_utf8(candidate)) {
        taken = n;
        break;
      }
    }
    if (taken == 0) {
      ++i;
      continue;
    }
    if (s.substr(i, taken) != REPLACEMENT) out += s.substr(i, taken);
    i += taken;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const bool valid = vesprin::utf8::is_valid(text);
  FUZZ_CHECK(valid == fuzz::is_utf8(text));
  const std::string lossy = vesprin::utf8::decode_lossy(text);
  FUZZ_CHECK(fuzz::is_utf8(lossy));
  if (valid) FUZZ_CHECK(lossy == text);
  FUZZ_CHECK(vesprin::utf8::decode_lossy(lossy) == lossy);
  FUZZ_CHECK(lossy.size() <= 3 * size);
  FUZZ_CHECK(valid_parts(lossy) == valid_parts(text));
  return 0;
}
