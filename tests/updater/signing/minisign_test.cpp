// The layout readers alone, on texts built here byte by byte.
#include "updater/signing/minisign.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "updater/signing/base64.hpp"

namespace vesprin::updater {
namespace {

// Neighbouring bytes get different values, so a field cut at a wrong offset shows in its first or
// last byte. The count wraps from 255 to 0.
std::vector<std::uint8_t> counting(std::uint8_t first, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// The second line of a public-key file: 2 bytes of algorithm id, 8 of key id and 32 of key, 42 in
// all.
std::string key_line(std::string_view algorithm) {
  std::vector<std::uint8_t> bytes(algorithm.begin(), algorithm.end());
  const auto rest = counting(1, 40);  // key id 1..8, key 9..40
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  return base64::encode(bytes);
}

// The second line of a signature file: 2 bytes of algorithm id, 8 of key id and 64 of signature,
// 74 in all.
std::string signature_line(std::string_view algorithm) {
  std::vector<std::uint8_t> bytes(algorithm.begin(), algorithm.end());
  const auto rest = counting(100, 72);  // key id 100..107, signature 108..171
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  return base64::encode(bytes);
}

// Builds the four lines of a signature file. The caller gives the third line whole, prefix
// included, so that tests can also damage the prefix. The fourth holds the 64-byte global
// signature.
std::string signature_text(std::string_view comment_line, std::string_view algorithm = "ED") {
  return "untrusted comment: x\n" + signature_line(algorithm) + "\n" + std::string(comment_line) + "\n" +
         base64::encode(counting(200, 64)) + "\n";
}

TEST(MinisignReader, PublicKeyFields) {
  const auto key = minisign::read_public_key("untrusted comment: k\n" + key_line("Ed") + "\n");
  ASSERT_TRUE(key.has_value()) << key.error().message;
  EXPECT_EQ(key->algorithm, minisign::ALGORITHM_PLAIN);
  EXPECT_EQ(key->key_id, (minisign::KeyId{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(key->key.front(), 9);
  EXPECT_EQ(key->key.back(), 40);
}

// As minisign prints an id: a little-endian number, without leading zeros
// (a key id whose top digit is 0 is printed one digit shorter).
TEST(MinisignReader, KeyIdText) {
  const struct {
    minisign::KeyId id;
    const char* text;
  } cases[] = {
      {{0x15, 0x8C, 0xCB, 0x2E, 0x1F, 0x0E, 0x02, 0x86}, "86020E1F2ECB8C15"},
      {{0x9A, 0x74, 0x7B, 0xAD, 0x3C, 0xA4, 0x48, 0x0D}, "D48A43CAD7B749A"},
      {{0x01, 0, 0, 0, 0, 0, 0, 0}, "1"},
      {{0, 0, 0, 0, 0, 0, 0, 0}, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(minisign::key_id_text(c.id), c.text);
}

TEST(MinisignReader, SignatureFields) {
  const auto signature = minisign::read_signature(signature_text("trusted comment: timestamp:1\tfile:a b"));
  ASSERT_TRUE(signature.has_value()) << signature.error().message;
  EXPECT_EQ(signature->algorithm, minisign::ALGORITHM_PREHASHED);
  EXPECT_EQ(signature->key_id.front(), 100);
  EXPECT_EQ(signature->signature.front(), 108);
  EXPECT_EQ(signature->signature.back(), 171);
  EXPECT_EQ(signature->trusted_comment, "timestamp:1\tfile:a b");
  EXPECT_EQ(signature->global_signature.front(), 200);
  EXPECT_EQ(signature->global_signature.back(), 7);  // 263 mod 256
}

TEST(MinisignReader, TrustedCommentEdges) {
  struct Case {
    std::string line;
    std::optional<std::string> comment;  // nothing: "Invalid encoding in minisign data"
  };
  const Case cases[] = {
      {"trusted comment: ", ""},  // exactly 17 characters: an empty comment
      {"trusted comment:  two spaces", " two spaces"},
      {"trusted comment: with\r inside", "with\r inside"},
      {"trusted comment:x", std::nullopt},
      {"trusted comment:", std::nullopt},
      {"Trusted comment: x", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto signature = minisign::read_signature(signature_text(c.line));
    if (c.comment) {
      ASSERT_TRUE(signature.has_value()) << c.line << ": " << signature.error().message;
      EXPECT_EQ(signature->trusted_comment, *c.comment) << c.line;
    } else {
      ASSERT_FALSE(signature.has_value()) << c.line;
      EXPECT_EQ(signature.error().message, minisign::INVALID_ENCODING) << c.line;
    }
  }
}

TEST(MinisignReader, LineEndsAndExtraLines) {
  std::string crlf = signature_text("trusted comment: c");
  // Inserting the CR at the line feed's place pushes the line feed to at + 1, so the search goes
  // on from at + 2. From at + 1 it would find the same line feed again and never end. With the
  // first line feed at 20, the CR lands at 20, the line feed at 21, and the search resumes at 22.
  for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) {
    crlf.insert(at, "\r");
  }
  const auto from_crlf = minisign::read_signature(crlf);
  ASSERT_TRUE(from_crlf.has_value()) << from_crlf.error().message;
  EXPECT_EQ(from_crlf->trusted_comment, "c");  // the CR is not part of the comment

  // Lines after the fourth are ignored and do not make the file invalid.
  EXPECT_TRUE(minisign::read_signature(signature_text("trusted comment: c") + "more\nlines\n"));
  EXPECT_TRUE(minisign::read_public_key("c\n" + key_line("ED")));  // no final line feed
  // A blank line shifts every line after it.
  const auto shifted = minisign::read_public_key("c\n\n" + key_line("Ed") + "\n");
  ASSERT_FALSE(shifted.has_value());
  EXPECT_EQ(shifted.error().message, minisign::INVALID_ENCODING);
}

TEST(MinisignReader, TrustedCommentFields) {
  using Fields = std::vector<minisign::CommentField>;
  struct Case {
    std::string comment;
    Fields expected;
  };
  // The comment is split at tabs and each piece at its first colon, so "note:a:b" gives the key
  // "note" and the value "a:b". Pieces without a colon are dropped, spaces are kept, and a
  // repeated key stays in the list twice, in order. Callers that need a field to be unique have to
  // count it themselves.
  const Case cases[] = {
      {"timestamp:1\tfile:setup.exe\tversion:0.2.0\tformat:nsis",
       {{"timestamp", "1"}, {"file", "setup.exe"}, {"version", "0.2.0"}, {"format", "nsis"}}},
      {"timestamp:1\tfile:a b\thashed", {{"timestamp", "1"}, {"file", "a b"}}},
      {"note:a:b\t:empty key\tempty value:", {{"note", "a:b"}, {"", "empty key"}, {"empty value", ""}}},
      {"\t\tversion:1\t", {{"version", "1"}}},
      {"version:1\tversion:2", {{"version", "1"}, {"version", "2"}}},
      {" version : 1", {{" version ", " 1"}}},
      {"no fields at all", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(minisign::trusted_comment_fields(c.comment), c.expected) << c.comment;
  }
}

TEST(MinisignReader, AlgorithmIds) {
  for (const char* id : {"Ed", "ED"}) {
    EXPECT_TRUE(minisign::read_public_key("c\n" + key_line(id) + "\n")) << id;
    EXPECT_TRUE(minisign::read_signature(signature_text("trusted comment: c", id))) << id;
  }
  for (const char* id : {"eD", "ed", "EE", "dE", "\0d"}) {
    // The explicit length keeps both bytes of the id that starts with NUL; read as a C string it
    // would be empty. The ids are also wrong in letter case alone, so the comparison has to be
    // exact.
    const std::string algorithm(id, 2);
    const auto key = minisign::read_public_key("c\n" + key_line(algorithm) + "\n");
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error().message, minisign::UNSUPPORTED_ALGORITHM);
    const auto signature = minisign::read_signature(signature_text("trusted comment: c", algorithm));
    ASSERT_FALSE(signature.has_value());
    EXPECT_EQ(signature.error().message, minisign::UNSUPPORTED_ALGORITHM);
  }
}

}  // namespace
}  // namespace vesprin::updater
