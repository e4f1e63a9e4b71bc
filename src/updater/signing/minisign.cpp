/*
 * Turns minisign texts into fixed-size records and splits a trusted comment into fields. Both
 * readers work alike: first_lines() picks the lines, decode_exact() turns a Base64 line into a
 * known number of bytes, and take() cuts those bytes into fields in order. The algorithm id is
 * checked last, once the layout has been accepted.
 */
#include "updater/signing/minisign.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "updater/signing/base64.hpp"

namespace vesprin::updater::minisign {
namespace {

constexpr std::string_view TRUSTED_COMMENT_PREFIX = "trusted comment: ";

// The first `count` lines of `text`, or nothing when it has fewer.
std::optional<std::vector<std::string_view>> first_lines(std::string_view text, std::size_t count) {
  std::vector<std::string_view> lines;
  while (lines.size() < count) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // "a\nb\n" holds two lines, not three, so asking for three gives nothing. An empty line that
    // ends in a line feed still counts.
    if (end == std::string_view::npos && line.empty()) break;  // nothing after the last line feed
    // Only a carriage return before a line feed is dropped. On an unterminated last line it stays,
    // and the strict Base64 decoder then refuses that line.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  if (lines.size() < count) return std::nullopt;
  return lines;
}

// The Base64 line decoded, when it holds exactly `size` bytes.
std::optional<std::vector<std::uint8_t>> decode_exact(std::string_view line, std::size_t size) {
  auto bytes = base64::decode(line);
  if (!bytes || bytes->size() != size) return std::nullopt;
  return std::move(*bytes);
}

// Does no bounds check: the caller must have made sure that N bytes remain from `at`, which the
// exact sizes given to decode_exact() do.
template <std::size_t N>
void take(std::array<std::uint8_t, N>& out, std::span<const std::uint8_t> bytes, std::size_t& at) {
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), N, out.begin());
  at += N;
}

}  // namespace

Expected<PublicKey> read_public_key(std::string_view text) {
  const auto lines = first_lines(text, 2);
  if (!lines) return fail(INVALID_ENCODING);
  // 42 bytes are 2 of algorithm id, 8 of key id and 32 of key, so the three take() calls below use
  // them up exactly.
  const auto bytes = decode_exact((*lines)[1], 42);
  if (!bytes) return fail(INVALID_ENCODING);

  PublicKey key;
  std::size_t at = 0;
  take(key.algorithm, *bytes, at);
  take(key.key_id, *bytes, at);
  take(key.key, *bytes, at);
  if (key.algorithm != ALGORITHM_PLAIN && key.algorithm != ALGORITHM_PREHASHED) {
    return fail(UNSUPPORTED_ALGORITHM);
  }
  return key;
}

Expected<Signature> read_signature(std::string_view text) {
  const auto lines = first_lines(text, 4);
  if (!lines) return fail(INVALID_ENCODING);
  // 74 bytes are 2 + 8 + 64: algorithm id, key id and signature.
  const auto signature_bytes = decode_exact((*lines)[1], 74);
  const std::string_view comment_line = (*lines)[2];
  const auto global_bytes = decode_exact((*lines)[3], 64);
  if (!signature_bytes || !comment_line.starts_with(TRUSTED_COMMENT_PREFIX) || !global_bytes) {
    return fail(INVALID_ENCODING);
  }

  Signature signature;
  std::size_t at = 0;
  take(signature.algorithm, *signature_bytes, at);
  take(signature.key_id, *signature_bytes, at);
  take(signature.signature, *signature_bytes, at);
  // Copied, so the record does not depend on `text`, and kept byte for byte, because the global
  // signature covers it.
  signature.trusted_comment = std::string(comment_line.substr(TRUSTED_COMMENT_PREFIX.size()));
  at = 0;
  take(signature.global_signature, *global_bytes, at);
  if (signature.algorithm != ALGORITHM_PLAIN && signature.algorithm != ALGORITHM_PREHASHED) {
    return fail(UNSUPPORTED_ALGORITHM);
  }
  return signature;
}

std::vector<CommentField> trusted_comment_fields(std::string_view comment) {
  std::vector<CommentField> fields;
  for (;;) {
    const std::size_t tab = comment.find('\t');
    const std::string_view field = comment.substr(0, tab);
    // "a:b:c\thashed" gives one field, key "a" with value "b:c".
    if (const std::size_t colon = field.find(':'); colon != std::string_view::npos) {
      fields.push_back({field.substr(0, colon), field.substr(colon + 1)});
    }
    if (tab == std::string_view::npos) break;
    comment.remove_prefix(tab + 1);
  }
  return fields;
}

}  // namespace vesprin::updater::minisign
