// The strict Base64 decoder against libsodium's decoder of the same variant
// (standard alphabet, "=" fill required, nothing ignored), and the encoder
// against the decoder. Properties: both decoders accept the same texts and
// give the same bytes (libsodium 1.0.18 takes some bytes above 0x7F for
// symbols, so texts with such bytes must simply be refused); an accepted text encodes back to itself; any bytes
// encode to a text that decodes back to them; every error is one of the four
// documented messages, and the symbol errors name a byte the text has at the
// offset they give.
#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "updater/signing/base64.hpp"

namespace {

// "{prefix}{byte}, offset {offset}." naming text[offset].
bool names_a_symbol(std::string_view message, std::string_view prefix, std::string_view text) {
  if (!message.starts_with(prefix) || !message.ends_with(".")) return false;
  const char* p = message.data() + prefix.size();
  const char* end = message.data() + message.size() - 1;
  unsigned byte = 0;
  std::size_t offset = 0;
  auto [after_byte, e1] = std::from_chars(p, end, byte);
  if (e1 != std::errc() ||
      std::string_view(after_byte, static_cast<std::size_t>(end - after_byte)).substr(0, 9) != ", offset ") {
    return false;
  }
  auto [after_offset, e2] = std::from_chars(after_byte + 9, end, offset);
  if (e2 != std::errc() || after_offset != end) return false;
  return offset < text.size() && static_cast<unsigned char>(text[offset]) == byte;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const auto decoded = vesprin::updater::base64::decode(text);

  std::vector<unsigned char> reference(size / 4 * 3 + 3);
  std::size_t reference_length = 0;
  const bool reference_ok =
      fuzz::is_ascii(text) && sodium_base642bin(reference.data(), reference.size(), text.data(), text.size(), nullptr,
                                                &reference_length, nullptr, sodium_base64_VARIANT_ORIGINAL) == 0;
  FUZZ_CHECK(decoded.has_value() == reference_ok);

  if (decoded) {
    FUZZ_CHECK(decoded->size() == reference_length);
    FUZZ_CHECK(std::equal(decoded->begin(), decoded->end(), reference.begin()));
    FUZZ_CHECK(vesprin::updater::base64::encode(*decoded) == text);
  } else {
    const std::string& m = decoded.error().message;
    const bool documented = names_a_symbol(m, "Invalid symbol ", text) ||
                            names_a_symbol(m, "Invalid last symbol ", text) ||
                            m == "Invalid input length: " + std::to_string(size) || m == "Invalid padding";
    FUZZ_CHECK(documented);
    if (m.starts_with("Invalid input length")) FUZZ_CHECK(size % 4 != 0);
  }

  // The raw input as bytes to encode.
  const std::string encoded = vesprin::updater::base64::encode(text);
  FUZZ_CHECK(encoded.size() == (size + 2) / 3 * 4);
  std::vector<char> sodium_encoded(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL));
  sodium_bin2base64(sodium_encoded.data(), sodium_encoded.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  FUZZ_CHECK(encoded == std::string_view(sodium_encoded.data()));
  const auto round_trip = vesprin::updater::base64::decode(encoded);
  FUZZ_CHECK(round_trip.has_value() && round_trip->size() == size &&
             std::equal(round_trip->begin(), round_trip->end(), data));
  return 0;
}
