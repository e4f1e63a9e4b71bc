// The minisign public-key and signature readers, both fed the same text,
// against the file layouts read independently (lines split at line feeds,
// one carriage return before a line feed dropped, Base64 lines decoded by
// libsodium). Properties: each reader accepts exactly when its layout holds,
// which means Base64 lines of exactly 42, 74 and 64 bytes; the fields are
// the bytes of those lines; the algorithm of an accepted record is "Ed" or
// "ED"; errors are the two documented messages; a record written back as a
// file text reads back equal. The same text read as a trusted comment gives
// the fields of a character-by-character model.
#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "updater/signing/base64.hpp"
#include "updater/signing/minisign.hpp"

namespace {

namespace minisign = vesprin::updater::minisign;

std::vector<std::string_view> model_lines(std::string_view text, std::size_t wanted) {
  std::vector<std::string_view> lines;
  while (!text.empty() && lines.size() < wanted) {
    const std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(lf + 1);
  }
  return lines;
}

// libsodium 1.0.18 takes some bytes above 0x7F for symbols; no such byte
// is Base64.
std::optional<std::vector<std::uint8_t>> sodium_decode(std::string_view line, std::size_t exact) {
  if (!fuzz::is_ascii(line)) return std::nullopt;
  std::vector<std::uint8_t> out(line.size() / 4 * 3 + 3);
  std::size_t length = 0;
  if (sodium_base642bin(out.data(), out.size(), line.data(), line.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != exact) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

bool supported(const minisign::AlgorithmId& id) {
  return id == minisign::ALGORITHM_PLAIN || id == minisign::ALGORITHM_PREHASHED;
}

template <std::size_t N>
bool same_bytes(const std::array<std::uint8_t, N>& field, const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return std::equal(field.begin(), field.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

template <std::size_t... N>
std::string encoded(const std::array<std::uint8_t, N>&... parts) {
  std::vector<std::uint8_t> bytes;
  (bytes.insert(bytes.end(), parts.begin(), parts.end()), ...);
  return vesprin::updater::base64::encode(bytes);
}

void check_public_key(std::string_view text) {
  const auto key = minisign::read_public_key(text);
  const auto lines = model_lines(text, 2);
  const auto bytes = lines.size() == 2 ? sodium_decode(lines[1], 42) : std::nullopt;
  if (!bytes) {
    FUZZ_CHECK(!key && key.error().message == minisign::INVALID_ENCODING);
    return;
  }
  const bool algorithm_ok = (*bytes)[0] == 'E' && ((*bytes)[1] == 'd' || (*bytes)[1] == 'D');
  if (!algorithm_ok) {
    FUZZ_CHECK(!key && key.error().message == minisign::UNSUPPORTED_ALGORITHM);
    return;
  }
  FUZZ_CHECK(key.has_value());
  FUZZ_CHECK(supported(key->algorithm));
  FUZZ_CHECK(same_bytes(key->algorithm, *bytes, 0) && same_bytes(key->key_id, *bytes, 2) &&
             same_bytes(key->key, *bytes, 10));
  const auto reread =
      minisign::read_public_key("untrusted comment: again\r\n" + encoded(key->algorithm, key->key_id, key->key));
  FUZZ_CHECK(reread && reread->algorithm == key->algorithm && reread->key_id == key->key_id && reread->key == key->key);
}

void check_signature(std::string_view text) {
  const auto signature = minisign::read_signature(text);
  const auto lines = model_lines(text, 4);
  std::optional<std::vector<std::uint8_t>> signature_bytes, global_bytes;
  bool comment_ok = false;
  if (lines.size() == 4) {
    signature_bytes = sodium_decode(lines[1], 74);
    global_bytes = sodium_decode(lines[3], 64);
    comment_ok = lines[2].size() >= 17 && lines[2].substr(0, 17) == "trusted comment: ";
  }
  if (!signature_bytes || !global_bytes || !comment_ok) {
    FUZZ_CHECK(!signature && signature.error().message == minisign::INVALID_ENCODING);
    return;
  }
  const auto& b = *signature_bytes;
  if (!(b[0] == 'E' && (b[1] == 'd' || b[1] == 'D'))) {
    FUZZ_CHECK(!signature && signature.error().message == minisign::UNSUPPORTED_ALGORITHM);
    return;
  }
  FUZZ_CHECK(signature.has_value());
  const auto& s = *signature;
  FUZZ_CHECK(supported(s.algorithm));
  FUZZ_CHECK(same_bytes(s.algorithm, b, 0) && same_bytes(s.key_id, b, 2) && same_bytes(s.signature, b, 10));
  FUZZ_CHECK(same_bytes(s.global_signature, *global_bytes, 0));
  FUZZ_CHECK(s.trusted_comment == lines[2].substr(17));
  FUZZ_CHECK(s.trusted_comment.find('\n') == std::string::npos);

  const std::string written = "untrusted comment: again\n" + encoded(s.algorithm, s.key_id, s.signature) +
                              "\ntrusted comment: " + s.trusted_comment + "\r\n" + encoded(s.global_signature) + "\n";
  const auto reread = minisign::read_signature(written);
  FUZZ_CHECK(reread && reread->algorithm == s.algorithm && reread->key_id == s.key_id &&
             reread->signature == s.signature && reread->trusted_comment == s.trusted_comment &&
             reread->global_signature == s.global_signature);
}

// Trusted comment fields against a model that scans the text character by
// character: each tab ends a field; a field is kept when it holds a colon,
// split at its first one.
void check_comment_fields(std::string_view text) {
  std::vector<minisign::CommentField> model;
  std::size_t start = 0;
  std::optional<std::size_t> colon;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\t') {
      if (colon) model.push_back({text.substr(start, *colon - start), text.substr(*colon + 1, i - *colon - 1)});
      start = i + 1;
      colon.reset();
    } else if (text[i] == ':' && !colon) {
      colon = i;
    }
  }
  const auto fields = minisign::trusted_comment_fields(text);
  FUZZ_CHECK(fields == model);
  for (const auto& field : fields) {
    FUZZ_CHECK(field.key.find_first_of(":\t") == std::string_view::npos);
    FUZZ_CHECK(field.value.find('\t') == std::string_view::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  check_public_key(text);
  check_signature(text);
  check_comment_fields(text);
  return 0;
}
