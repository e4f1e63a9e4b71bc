// verify_update against signatures made by the real minisign tool, with key
// pairs generated for this run.
#include "updater/signing/verify.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "support/minisign_key.hpp"
#include "support/temp_dir.hpp"
#include "updater/signing/background_verification.hpp"
#include "updater/signing/base64.hpp"

namespace vesprin::updater {
namespace {

namespace fs = std::filesystem;

// Splits at line feeds and keeps what follows the last one, so "a\nb\n" gives "a", "b" and an
// empty third piece. join_lines therefore gives back the same text, final line feed included. A CR
// would stay at the end of its line.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The bound is inclusive because start equals the size after a final line feed; that pass adds
  // the empty last piece and leaves the loop.
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Puts the separator between the pieces and not after the last. With "\r\n" it turns a text from
// split_lines into one with CRLF line ends, the final one included.
std::string join_lines(const std::vector<std::string>& lines, std::string_view separator = "\n") {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += separator;
    text += lines[i];
  }
  return text;
}

// `text` with line `index` (0-based) passed through `edit`.
std::string edit_line(const std::string& text, std::size_t index,
                      const std::function<std::string(const std::string&)>& edit) {
  auto lines = split_lines(text);
  // at() throws when the text has too few lines, so a case that edits a line that isn't there
  // fails and does not pass by accident.
  lines.at(index) = edit(lines.at(index));
  return join_lines(lines);
}

// A Base64 line of a minisign file with its decoded bytes passed through
// `edit`.
std::string edit_decoded(const std::string& line, const std::function<void(std::vector<std::uint8_t>&)>& edit) {
  auto bytes = base64::decode(line);
  EXPECT_TRUE(bytes.has_value());
  edit(*bytes);
  // Encoding again keeps the line valid Base64, so the altered bytes get past the decoder and the
  // fault is found by the check behind it.
  return base64::encode(*bytes);
}

// The release the manifest offers in the cases below, which the material's
// signatures are made for.
constexpr OfferedRelease kOffered{"0.2.0", "nsis"};
// The same two values as kOffered, in the type the signing helper takes. The two have to change
// together, or the cases that expect success fail on the release fields.
const test::MinisignKey::Release kRelease{"0.2.0", "nsis"};

// Key pairs "a" and "b", a random installer and its signatures.
struct Material {
  // About 18 chunks of 16,384 bytes, with a shorter one at the end. Cases that change the
  // installer work on a copy.
  std::vector<std::uint8_t> installer;
  std::string key_a;  // public-key file text
  std::string key_b;
  std::string prehashed_by_a;  // signature file texts ("ED")
  std::string legacy_by_a;     // "Ed"
  std::string prehashed_by_b;
  // Signs with trusted comments of the tests' own.
  std::unique_ptr<const test::MinisignKey> signer;
};

// Owned by the test suite: set at the end of SetUpTestSuite, deleted and reset in
// TearDownTestSuite. VerifyCaseTest inherits both functions and gtest runs them for each suite, so
// each suite has key pairs and signatures of its own.
Material* material = nullptr;

class VerifyTest : public testing::Test {
 protected:
  // Making keys and signatures runs an outside tool, so it is done once for a suite and not for
  // each test. The tests share the result and must leave it unchanged.
  static void SetUpTestSuite() {
    auto made = std::make_unique<Material>();
    Material& m = *made;
    std::mt19937 random(1815);
    m.installer.resize(300'000);
    for (auto& byte : m.installer) byte = static_cast<std::uint8_t>(random());
    // The helper signs a string while verify_update takes bytes; both are made from the same
    // vector, so they agree byte for byte.
    const std::string installer(m.installer.begin(), m.installer.end());
    const test::MinisignKey a;
    const test::MinisignKey b;
    m.key_a = a.public_key_file();
    m.key_b = b.public_key_file();
    m.prehashed_by_a = a.release_signature_file(installer, kRelease);
    m.legacy_by_a = a.release_signature_file(installer, kRelease, test::MinisignKey::Mode::Legacy);
    m.prehashed_by_b = b.release_signature_file(installer, kRelease);
    // A third pair, separate from a and b. It is kept alive because tests sign with it later,
    // whereas of a and b only the file texts are needed.
    m.signer = std::make_unique<const test::MinisignKey>();
    // Published as the last step: if anything above throws, the unique_ptr frees the half-made
    // material and the global pointer stays null, which SetUp reports.
    material = made.release();
  }

  static void TearDownTestSuite() {
    delete material;
    material = nullptr;
  }

  // A fatal failure here makes gtest skip the test body, so tests can use the material pointer
  // without checking it.
  void SetUp() override {
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(material, nullptr) << "the key pairs and signatures could not be made";
    // The pointer from getenv may stop being valid once the environment changes, so the value is
    // copied before setenv. An unset variable leaves the optional empty, which TearDown tells
    // apart from one that was set to nothing.
    const char* previous = std::getenv("TMPDIR");
    if (previous != nullptr) previous_tmpdir_ = previous;
    ::setenv("TMPDIR", tmpdir_.c_str(), 1);
  }

  // Runs before the fixture's members are destroyed, so TMPDIR no longer names the test's folder
  // when that folder goes away.
  void TearDown() override {
    if (previous_tmpdir_) {
      ::setenv("TMPDIR", previous_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  // The temporary folder the installer would go to; verification alone
  // must leave it empty.
  const test::TempDir tmp_{"vesprin-verify-tmpdir-"};
  // Takes its path from tmp_, so it has to be declared after it.
  const fs::path tmpdir_ = tmp_.path();
  std::optional<std::string> previous_tmpdir_;
};

TEST_F(VerifyTest, AcceptsPrehashedAndLegacySignatures) {
  const Material& m = *material;
  // "ED" and "Ed" encode as "RU" and "RW" at the start of line 2.
  ASSERT_TRUE(split_lines(m.prehashed_by_a).at(1).starts_with("RU")) << m.prehashed_by_a;
  // Both ids begin with E (0x45), whose top six bits are 17, the symbol R. The next six bits take
  // the low two of E and the top four of the second letter: 20, or U, for D (0x44) and 22, or W,
  // for d (0x64).
  ASSERT_TRUE(split_lines(m.legacy_by_a).at(1).starts_with("RW")) << m.legacy_by_a;
  EXPECT_TRUE(verify_update(m.installer, base64::encode(m.prehashed_by_a), base64::encode(m.key_a), kOffered));
  EXPECT_TRUE(verify_update(m.installer, base64::encode(m.legacy_by_a), base64::encode(m.key_a), kOffered));
  EXPECT_TRUE(verify_update(m.installer, base64::encode(m.prehashed_by_b), base64::encode(m.key_b), kOffered));
}

// One case: what is handed to verify_update, and the text it must fail with
// (empty: it must succeed).
struct Inputs {
  // A copy of its own, which a case may alter without touching the shared material.
  std::vector<std::uint8_t> installer;
  std::string signature_base64;
  std::string key_base64;
};
struct Case {
  // Used as the test's name, so it has to be unique and made of letters and digits.
  std::string name;
  // A function and not ready inputs, because the table is built when tests are registered, before
  // SetUpTestSuite has made keys and signatures.
  std::function<Inputs(const Material&)> make;
  // Gets the inputs as altered by make, since some messages quote a length, an offset or the whole
  // Base64 text, none of which is known before the run.
  std::function<std::string(const Inputs&)> expected;
};

// Puts the outer Base64 layer round both file texts, as the manifest and the build carry them.
// Cases that damage the file texts go through here; those that damage the outer layer change the
// result afterwards.
Inputs with(const Material& m, const std::string& signature_text, const std::string& key_text) {
  return {m.installer, base64::encode(signature_text), base64::encode(key_text)};
}
// For messages that do not depend on the inputs. The message is captured by value because the
// function returned outlives the argument.
std::function<std::string(const Inputs&)> text(std::string message) {
  return [message](const Inputs&) { return message; };
}

// These texts are written out here and not taken from the library, so a change of wording there
// makes the cases fail.
const std::string INVALID_ENCODING = "Invalid encoding in minisign data";
const std::string UNSUPPORTED = "This signature algorithm is not supported by this implementation";
const std::string FAILED = "The signature verification failed";

// Quotes the Base64 text exactly as it was handed in. The case with a key that is not UTF-8
// expects the same sentence, with the key's Base64 in it.
std::string not_text_message(const std::string& base64_text) {
  return "The signature " + base64_text +
         " could not be decoded, please check if it is a valid base64 string. The signature "
         "must be the contents of the `.sig` file generated by the vesprin-release bundler, as "
         "a string.";
}

std::vector<Case> cases() {
  // Makes an edit for edit_line that overwrites the two id bytes and leaves the key id and the
  // rest alone. The letters are captured by value at both levels, since the edit runs long after
  // this call has returned.
  const auto set_algorithm = [](char a, char b) {
    return [a, b](const std::string& line) {
      return edit_decoded(line, [a, b](std::vector<std::uint8_t>& bytes) {
        bytes[0] = static_cast<std::uint8_t>(a);
        bytes[1] = static_cast<std::uint8_t>(b);
      });
    };
  };
  // Makes an edit that cuts the decoded bytes or adds zeros at the end. The right sizes are 74 for
  // the signature line, 42 for the key line and 64 for the global signature; the cases use one
  // less or one more.
  const auto resize_to = [](std::size_t size) {
    return [size](const std::string& line) {
      return edit_decoded(line, [size](std::vector<std::uint8_t>& bytes) { bytes.resize(size); });
    };
  };
  return {
      // Accepted variants.
      {"CrLfLineEnds",
       [](const Material& m) {
         return with(m, join_lines(split_lines(m.prehashed_by_a), "\r\n"), join_lines(split_lines(m.key_a), "\r\n"));
       },
       text("")},
      {"LegacyWithCrLf",
       [](const Material& m) { return with(m, join_lines(split_lines(m.legacy_by_a), "\r\n"), m.key_a); }, text("")},
      {"NoFinalLineFeeds",
       [](const Material& m) {
         auto sig = m.prehashed_by_a;
         auto key = m.key_a;
         while (sig.ends_with('\n')) sig.pop_back();
         while (key.ends_with('\n')) key.pop_back();
         return with(m, sig, key);
       },
       text("")},
      {"EmptyInstaller",
       [](const Material& m) {
         Inputs inputs = with(m, m.prehashed_by_a, m.key_a);
         // No bytes at all is not a fault of its own kind: the signature simply does not cover
         // them.
         inputs.installer.clear();
         return inputs;
       },
       text(FAILED)},
      // Another key, or the right key id on another key.
      {"SignedWithAnotherKey", [](const Material& m) { return with(m, m.prehashed_by_b, m.key_a); },
       text("The signature was created with a different key than the one provided")},
      {"KeyIdOfSignerOnAnotherKey",
       [](const Material& m) {
         // Bytes 0 and 1 are the algorithm id and bytes 2 to 9 the key id. With a's key id copied
         // onto b's key, the comparison of ids passes, so the refusal must come from the signature
         // check and not from the message about a different key.
         const auto key_a_bytes = base64::decode(split_lines(m.key_a)[1]).value();
         return with(m, m.prehashed_by_a, edit_line(m.key_b, 1, [&](const std::string& line) {
                       return edit_decoded(line, [&](std::vector<std::uint8_t>& bytes) {
                         std::copy_n(key_a_bytes.begin() + 2, 8, bytes.begin() + 2);
                       });
                     }));
       },
       text(FAILED)},
      // Altered content.
      {"InstallerAltered",
       [](const Material& m) {
         Inputs inputs = with(m, m.prehashed_by_a, m.key_a);
         // One bit in the middle, in the eighth chunk of 16,384 bytes (123,456 / 16,384 is 7.5),
         // so a hash that skipped or repeated a chunk would be noticed as well.
         inputs.installer[123'456] ^= 0x01;
         return inputs;
       },
       text(FAILED)},
      {"LegacyInstallerAltered",
       [](const Material& m) {
         Inputs inputs = with(m, m.legacy_by_a, m.key_a);
         // The added byte is zero and everything before it is as signed, so the length has to
         // count too.
         inputs.installer.push_back(0);
         return inputs;
       },
       text(FAILED)},
      {"PrehashedMarkedLegacy",
       [=](const Material& m) { return with(m, edit_line(m.prehashed_by_a, 1, set_algorithm('E', 'd')), m.key_a); },
       text(FAILED)},
      {"TrustedCommentAltered",
       [](const Material& m) {
         // The line keeps its prefix and is still readable. The global signature covers the
         // trusted comment, and that is what no longer fits. The verdict also shows that
         // signatures are checked before the release fields are compared.
         return with(m, edit_line(m.prehashed_by_a, 2, [](const std::string& line) { return line + " "; }), m.key_a);
       },
       text(FAILED)},
      {"GlobalSignatureAltered",
       [](const Material& m) {
         return with(m,
                     edit_line(m.prehashed_by_a, 3,
                               [](const std::string& line) {
                                 // The length stays 64 and the first signature still fits the
                                 // installer, so this fails only if the global signature is
                                 // checked as well.
                                 return edit_decoded(line, [](auto& bytes) { bytes[10] ^= 0x80; });
                               }),
                     m.key_a);
       },
       text(FAILED)},
      {"UntrustedCommentChangedIsFine",
       [](const Material& m) {
         // Neither signature covers the first line, so its text can be replaced freely. Nothing
         // shown to a user as signed may be taken from it.
         return with(m,
                     edit_line(m.prehashed_by_a, 0,
                               [](const std::string&) { return std::string("untrusted comment: anything at all"); }),
                     m.key_a);
       },
       text("")},
      // The trusted comment line.
      {"TrustedCommentWithoutSpace",
       [](const Material& m) {
         return with(m,
                     edit_line(m.prehashed_by_a, 2,
                               [](const std::string& line) { return "trusted comment:" + line.substr(17); }),
                     m.key_a);
       },
       text(INVALID_ENCODING)},
      {"TrustedCommentShort",
       [](const Material& m) {
         return with(m,
                     edit_line(m.prehashed_by_a, 2, [](const std::string&) { return std::string("trusted comment:"); }),
                     m.key_a);
       },
       text(INVALID_ENCODING)},
      {"TrustedCommentLineIsUntrusted",
       [](const Material& m) {
         // Makes the third line start with "untrusted comment: ". The prefix is expected at the
         // very start of the line, so finding it further in is not enough.
         return with(m, edit_line(m.prehashed_by_a, 2, [](const std::string& line) { return "un" + line; }), m.key_a);
       },
       text(INVALID_ENCODING)},
      // Too few lines.
      {"SignatureThreeLines",
       [](const Material& m) {
         auto lines = split_lines(m.prehashed_by_a);
         // Drops the global signature and the empty piece behind it. Three of the four lines are
         // left, each of them valid.
         lines.resize(3);
         return with(m, join_lines(lines), m.key_a);
       },
       text(INVALID_ENCODING)},
      {"KeyOneLine", [](const Material& m) { return with(m, m.prehashed_by_a, split_lines(m.key_a)[0] + "\n"); },
       text(INVALID_ENCODING)},
      {"EmptySignature", [](const Material& m) { return with(m, "", m.key_a); }, text(INVALID_ENCODING)},
      // Wrong lengths and bad Base64 inside the files.
      {"SignatureLineShort",
       [=](const Material& m) { return with(m, edit_line(m.prehashed_by_a, 1, resize_to(73)), m.key_a); },
       text(INVALID_ENCODING)},
      {"SignatureLineLong",
       [=](const Material& m) { return with(m, edit_line(m.prehashed_by_a, 1, resize_to(75)), m.key_a); },
       text(INVALID_ENCODING)},
      {"GlobalSignatureShort",
       [=](const Material& m) { return with(m, edit_line(m.prehashed_by_a, 3, resize_to(63)), m.key_a); },
       text(INVALID_ENCODING)},
      {"KeyLineShort",
       [=](const Material& m) { return with(m, m.prehashed_by_a, edit_line(m.key_a, 1, resize_to(41))); },
       text(INVALID_ENCODING)},
      {"KeyLineLong",
       [=](const Material& m) { return with(m, m.prehashed_by_a, edit_line(m.key_a, 1, resize_to(43))); },
       text(INVALID_ENCODING)},
      {"SignatureLineNotBase64",
       [](const Material& m) {
         // A bad symbol in an inner line is reported as a layout fault, without the decoder's
         // symbol and offset. The same fault in the outer Base64 does pass on the decoder's own
         // text, as the cases further down show.
         return with(m, edit_line(m.prehashed_by_a, 1, [](const std::string& line) { return line + " "; }), m.key_a);
       },
       text(INVALID_ENCODING)},
      {"KeyLineWithTrailingCarriageReturnOnly",
       [](const Material& m) {
         auto key = m.key_a;
         while (key.ends_with('\n')) key.pop_back();
         // A CR is taken off a line only together with the line feed after it. Here it stands
         // alone at the end, stays part of the key line and is not a Base64 symbol.
         return with(m, m.prehashed_by_a, key + "\r");
       },
       text(INVALID_ENCODING)},
      // Algorithm ids, compared byte for byte.
      {"SignatureAlgorithmUnknown",
       [=](const Material& m) { return with(m, edit_line(m.prehashed_by_a, 1, set_algorithm('E', 'x')), m.key_a); },
       text(UNSUPPORTED)},
      {"SignatureAlgorithmLowerCase",
       [=](const Material& m) { return with(m, edit_line(m.prehashed_by_a, 1, set_algorithm('e', 'd')), m.key_a); },
       text(UNSUPPORTED)},
      {"KeyAlgorithmUnknown",
       [=](const Material& m) { return with(m, m.prehashed_by_a, edit_line(m.key_a, 1, set_algorithm('B', 'd'))); },
       text(UNSUPPORTED)},
      {"LengthFaultBeforeAlgorithm",
       [=](const Material& m) {
         // Two faults at once: an unknown id in the second line and a global signature one byte
         // short. The layout message must win, so the lengths of all parts are checked before the
         // id is judged, even for a part that stands after it.
         std::string sig = edit_line(m.prehashed_by_a, 1, set_algorithm('E', 'x'));
         return with(m, edit_line(sig, 3, resize_to(63)), m.key_a);
       },
       text(INVALID_ENCODING)},
      // The outer Base64 of the key and the signature.
      {"SignatureBase64BadSymbol",
       [](const Material& m) {
         Inputs inputs = with(m, m.prehashed_by_a, m.key_a);
         inputs.signature_base64[10] = '*';
         return inputs;
       },
       text("Invalid symbol 42, offset 10.")},
      {"SignatureBase64WithLineFeed",
       [](const Material& m) {
         Inputs inputs = with(m, m.prehashed_by_a, m.key_a);
         // The outer text is not trimmed, so a line feed left over from reading a file makes the
         // signature invalid.
         inputs.signature_base64 += "\n";
         return inputs;
       },
       [](const Inputs& inputs) {
         // The size already counts the added line feed, so the line feed's own offset is one less.
         return "Invalid symbol 10, offset " + std::to_string(inputs.signature_base64.size() - 1) + ".";
       }},
      {"SignatureBase64Truncated",
       [](const Material& m) {
         Inputs inputs = with(m, m.prehashed_by_a, m.key_a);
         // One symbol fewer leaves a length that is not a multiple of four; the message gives the
         // length after the cut.
         inputs.signature_base64.pop_back();
         return inputs;
       },
       [](const Inputs& inputs) { return "Invalid input length: " + std::to_string(inputs.signature_base64.size()); }},
      {"SignatureBase64ExtraFill",
       [](const Material& m) {
         Inputs inputs = with(m, m.prehashed_by_a, m.key_a);
         // Four more symbols keep the length a multiple of four, so the length check passes and
         // the amount of fill is what gets refused.
         inputs.signature_base64 += "====";
         return inputs;
       },
       text("Invalid padding")},
      {"KeyBase64LastSymbolBitsSet",
       [](const Material& m) {
         Inputs inputs = with(m, m.prehashed_by_a, m.key_a);
         // The last symbol before the fill, with an unused low bit set.
         constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
         EXPECT_NE(inputs.key_base64.find('='), std::string::npos) << "the key's Base64 has no fill";
         // The first "=" follows directly on the last symbol that carries data.
         const std::size_t last = inputs.key_base64.find('=') - 1;
         // An encoder leaves the unused bits zero, so setting the lowest one always gives another
         // symbol. In a text ending in "Zg==", g is symbol 32 and becomes 33, h. The decoded bytes
         // would be the same, and still it must be refused.
         inputs.key_base64[last] = alphabet[alphabet.find(inputs.key_base64[last]) | 1];
         return inputs;
       },
       [](const Inputs& inputs) {
         // The altered symbol stands before the fill, so the same search finds it again. The cast
         // makes the number the byte's decimal value.
         const std::size_t last = inputs.key_base64.find('=') - 1;
         return "Invalid last symbol " + std::to_string(static_cast<unsigned char>(inputs.key_base64[last])) +
                ", offset " + std::to_string(last) + ".";
       }},
      {"KeyBase64BadSymbolReportedFirst",
       [](const Material& m) {
         Inputs inputs = with(m, m.prehashed_by_a, m.key_a);
         // Both texts are bad at offset 0, with different symbols. The message names 45, the "-"
         // of the key, so the key is decoded before the signature.
         inputs.key_base64[0] = '-';
         inputs.signature_base64[0] = '*';
         return inputs;
       },
       text("Invalid symbol 45, offset 0.")},
      {"SignatureIsTheFileNotItsBase64",
       [](const Material& m) {
         Inputs inputs = with(m, m.prehashed_by_a, m.key_a);
         // The file begins with "untrusted comment": nine letters that are valid symbols, then a
         // space, byte 32, at offset 9.
         inputs.signature_base64 = m.prehashed_by_a;
         return inputs;
       },
       text("Invalid symbol 32, offset 9.")},
      // Base64 of bytes that are not UTF-8 text.
      {"SignatureNotUtf8",
       [](const Material& m) {
         // The byte ff occurs nowhere in UTF-8. The first line is not signed and its wording is
         // free, so the check for text is the one that can refuse this.
         return with(m, edit_line(m.prehashed_by_a, 0, [](const std::string& line) { return line + "\xff"; }), m.key_a);
       },
       [](const Inputs& inputs) { return not_text_message(inputs.signature_base64); }},
      {"KeyNotUtf8",
       [](const Material& m) {
         // The byte c3 opens a two-byte character, but a line feed follows it, so the sequence is
         // incomplete.
         return with(m, m.prehashed_by_a, edit_line(m.key_a, 0, [](const std::string& line) { return line + "\xc3"; }));
       },
       [](const Inputs& inputs) { return not_text_message(inputs.key_base64); }},
  };
}

// Adds the table's parameter to VerifyTest, so each case runs with the shared material and a fresh
// temporary folder.
class VerifyCaseTest : public VerifyTest, public testing::WithParamInterface<Case> {};

TEST_P(VerifyCaseTest, GivesTheExpectedOutcome) {
  const Inputs inputs = GetParam().make(*material);
  const std::string expected = GetParam().expected(inputs);
  const auto result = verify_update(inputs.installer, inputs.signature_base64, inputs.key_base64, kOffered);
  if (expected.empty()) {
    EXPECT_TRUE(result.has_value()) << result.error().message;
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, expected);
  }

  // Prepared first and given the installer in chunks, as the download
  // delivers it: the same verdict.
  const std::span<const std::uint8_t> installer(inputs.installer);
  InstallerVerification chunked(inputs.signature_base64, inputs.key_base64);
  for (std::size_t at = 0; at < installer.size(); at += 16384) {
    chunked.add(installer.subspan(at, std::min<std::size_t>(16384, installer.size() - at)));
  }
  {
    const auto verdict = std::as_const(chunked).finish(installer, kOffered);
    EXPECT_EQ(verdict.has_value(), result.has_value());
    if (!verdict && !result) {
      EXPECT_EQ(verdict.error().message, result.error().message);
    }
  }
  // Given none of them, it judges nothing: refused, after what is wrong
  // with the key or the signature.
  if (!installer.empty()) {
    const InstallerVerification unfed(inputs.signature_base64, inputs.key_base64);
    const auto verdict = unfed.finish(installer, kOffered);
    ASSERT_FALSE(verdict.has_value());
    if (verdict.error().message != FAILED) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(verdict.error().message, result.error().message);
    }
  }
  // Hashed behind on a thread of its own, as the update flow does.
  BackgroundVerification behind(inputs.signature_base64, inputs.key_base64);
  for (std::size_t at = 0; at < installer.size(); at += 16384) {
    behind.add(installer.subspan(at, std::min<std::size_t>(16384, installer.size() - at)));
  }
  const auto verdict = behind.finish(installer, kOffered);
  EXPECT_EQ(verdict.has_value(), result.has_value());
  if (!verdict && !result) {
    EXPECT_EQ(verdict.error().message, result.error().message);
  }
  EXPECT_TRUE(fs::is_empty(tmpdir_)) << "something was written to the temporary folder";
}

// Names each test after its case, for example GivesTheExpectedOutcome/CrLfLineEnds, so a failure
// can be found in the table by its name.
INSTANTIATE_TEST_SUITE_P(Cases, VerifyCaseTest, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// A prehashed signature's hash is taken as the chunks come: what is left
// after the last one takes well under 10 ms, whatever the size.
TEST_F(VerifyTest, LittleIsLeftAfterTheLastChunk) {
  std::vector<std::uint8_t> installer(32 << 20);
  // The second term shifts the repeating pattern by one every 8,192 bytes, so neighbouring chunks
  // differ and mixing them up would change the hash.
  for (std::size_t i = 0; i < installer.size(); ++i) installer[i] = static_cast<std::uint8_t>(i * 131 + (i >> 13));
  // No release is passed, so the helper's default has to name the same version and format as
  // kOffered; the verdicts below depend on it.
  const std::string signature = material->signer->sign_release(std::string(installer.begin(), installer.end()));
  InstallerVerification verification(signature, material->signer->public_key());
  const std::span<const std::uint8_t> bytes(installer);
  // 32 MiB is exactly 2,048 chunks, so subspan needs no limit for a short last one. Another size
  // would need one.
  for (std::size_t at = 0; at < bytes.size(); at += 16384) verification.add(bytes.subspan(at, 16384));

  // The best of three: a loaded machine may take the processor away once.
  auto best = std::chrono::steady_clock::duration::max();
  for (int i = 0; i < 3; ++i) {
    // The clock covers finish() alone; the hashing done in add() is over by now. finish() is
    // called three times on one object and must give the same verdict each time.
    const auto start = std::chrono::steady_clock::now();
    const auto verdict = verification.finish(bytes, kOffered);
    best = std::min(best, std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(verdict.has_value()) << verdict.error().message;
  }
  EXPECT_LT(best, std::chrono::milliseconds(10));
  installer[installer.size() / 2] ^= 0x01;  // the bytes added are what counts
  InstallerVerification altered(signature, material->signer->public_key());
  // The span still views the same buffer, so these chunks carry the bit changed above, while the
  // signature was made before the change.
  for (std::size_t at = 0; at < bytes.size(); at += 16384) altered.add(bytes.subspan(at, 16384));
  const auto verdict = altered.finish(bytes, kOffered);
  ASSERT_FALSE(verdict.has_value());
  EXPECT_EQ(verdict.error().message, FAILED);
}

// finish() judges the memory that was added and hashed, and no other: a
// verdict on another span, even one of the same size or holding the same
// bytes, would approve bytes nobody checked. Both kinds of signature.
TEST_F(VerifyTest, FinishJudgesOnlyTheMemoryAdded) {
  const Material& m = *material;
  const std::span<const std::uint8_t> added(m.installer);
  const std::vector<std::uint8_t> copy = m.installer;
  std::vector<std::uint8_t> altered = m.installer;
  altered[1000] ^= 0x01;
  const std::size_t half = added.size() / 2;

  struct Judged {
    const char* name;
    std::vector<std::span<const std::uint8_t>> chunks;  // what add() is given
    std::span<const std::uint8_t> installer;            // what finish() is given
    bool accepted;
  };
  const Judged cases[] = {
      {"the memory added", {added.first(half), added.last(added.size() - half)}, added, true},
      {"a copy of the bytes added", {added}, std::span<const std::uint8_t>(copy), false},
      {"altered bytes of the same size", {added}, std::span<const std::uint8_t>(altered), false},
      {"fewer bytes of the memory added", {added}, added.first(added.size() - 1), false},
      {"more bytes than were added", {added.first(half)}, added, false},
      {"right bytes from two buffers",
       {std::span<const std::uint8_t>(copy).first(half), added.last(added.size() - half)},
       added,
       false},
  };
  for (const std::string* signature : {&m.prehashed_by_a, &m.legacy_by_a}) {
    for (const Judged& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (signature == &m.prehashed_by_a ? ", prehashed" : ", legacy"));
      InstallerVerification verification(base64::encode(*signature), base64::encode(m.key_a));
      for (const auto chunk : c.chunks) verification.add(chunk);
      const auto verdict = verification.finish(c.installer, kOffered);
      if (c.accepted) {
        EXPECT_TRUE(verdict.has_value()) << verdict.error().message;
      } else {
        ASSERT_FALSE(verdict.has_value());
        EXPECT_EQ(verdict.error().message, FAILED);
      }
    }
  }
}

// Hashed on its own thread, the verdict is InstallerVerification's however
// the chunks come: one after the other in memory (the thread reads them),
// or from elsewhere midway (the caller's thread takes over, and finish()
// refuses, as the bytes judged would not be those hashed), or none at all;
// and an object dropped before finish() leaves no thread behind.
TEST_F(VerifyTest, BackgroundVerificationAgreesHoweverTheChunksCome) {
  std::vector<std::uint8_t> installer(8 << 20);
  for (std::size_t i = 0; i < installer.size(); ++i) installer[i] = static_cast<std::uint8_t>(i * 131 + (i >> 13));
  const std::string signature =
      material->signer->sign_release(std::string(installer.begin(), installer.end()), kRelease);
  const std::string key = material->signer->public_key();
  const std::span<const std::uint8_t> bytes(installer);
  const std::vector<std::uint8_t> copy = installer;
  std::vector<std::uint8_t> altered = installer;
  altered[installer.size() / 4] ^= 0x01;
  const std::size_t half = bytes.size() / 2;

  struct Feed {
    const char* name;
    std::span<const std::uint8_t> first_half, second_half;
    std::size_t chunk;
    const char* expected;  // "" for success
  };
  const Feed feeds[] = {
      {"one buffer, libcurl's chunks", bytes.first(half), bytes.last(half), 16384, ""},
      {"one buffer, in two chunks", bytes.first(half), bytes.last(half), half, ""},
      {"one buffer, altered", std::span(altered).first(half), std::span(altered).last(half), 16384, FAILED.c_str()},
      {"the first half from a copy", std::span(copy).first(half), bytes.last(half), 65536, FAILED.c_str()},
      {"the first half from an altered copy", std::span(altered).first(half), bytes.last(half), 65536, FAILED.c_str()},
  };
  for (const Feed& feed : feeds) {
    SCOPED_TRACE(feed.name);
    BackgroundVerification verification(signature, key);
    for (const auto part : {feed.first_half, feed.second_half}) {
      for (std::size_t at = 0; at < part.size(); at += feed.chunk) {
        verification.add(part.subspan(at, std::min(feed.chunk, part.size() - at)));
      }
    }
    const auto verdict = verification.finish(bytes, kOffered);
    if (std::string(feed.expected).empty()) {
      EXPECT_TRUE(verdict.has_value()) << verdict.error().message;
    } else {
      ASSERT_FALSE(verdict.has_value());
      EXPECT_EQ(verdict.error().message, feed.expected);
    }
  }

  BackgroundVerification unfed(signature, key);
  const auto unfed_verdict = unfed.finish(bytes, kOffered);
  ASSERT_FALSE(unfed_verdict.has_value());
  EXPECT_EQ(unfed_verdict.error().message, FAILED);
  {
    BackgroundVerification dropped(signature, key);
    for (std::size_t at = 0; at < bytes.size(); at += 16384) dropped.add(bytes.subspan(at, 16384));
  }
}

// The trusted comment, signed by minisign itself, must name the release the
// manifest offers: exactly one version and one format field, equal to the
// offered ones. Its signatures are checked first.
TEST_F(VerifyTest, TrustedCommentMustNameTheOfferedRelease) {
  const test::MinisignKey& key = *material->signer;
  const std::string installer(material->installer.begin(), material->installer.end());
  std::string altered = installer;
  altered[1000] ^= 0x01;
  using Mode = test::MinisignKey::Mode;
  struct SignedCase {
    const char* name;
    std::optional<std::string> comment;  // nothing: minisign's own
    OfferedRelease offered;
    std::string expected;  // "" for success
    Mode mode = Mode::Prehashed;
    // Points to a string that outlives the table. It sets what gets signed; what gets verified is
    // the shared installer in every case.
    const std::string* signed_bytes = nullptr;  // the installer unless given
  };
  // One message for a missing field and for a repeated one, since neither leaves exactly one
  // version and one format.
  const std::string unnamed =
      "the installer's signature names no release version and format; sign it with the release tool";
  const std::string release = "timestamp:1735689600\tfile:setup.exe\tversion:0.2.0\tformat:nsis";
  // Counting comes before comparing: a comment with just version:0.1.2 is told that it names no
  // release, not that the version is wrong. Then the version is compared, then the format, as
  // plain text: 0.2.0+1 and 0.2.0+2 differ, although semantic versioning ranks them equal, and so
  // do NSIS and nsis. A value runs from the first colon to the next tab, so "version:0.2.0:x"
  // means the version 0.2.0:x.
  const SignedCase cases[] = {
      {"the offered release", release, {"0.2.0", "nsis"}, ""},
      {"the offered release, legacy", release, {"0.2.0", "nsis"}, "", Mode::Legacy},
      {"the offered release, wix", "version:0.2.0\tformat:wix", {"0.2.0", "wix"}, ""},
      // What plain minisign writes names no release: refused for any offer.
      {"minisign's own comment", std::nullopt, {"0.2.0", "nsis"}, unnamed},
      {"minisign's own comment, legacy", std::nullopt, {"0.2.0", "wix"}, unnamed, Mode::Legacy},
      {"an empty comment", "", {"0.2.0", "nsis"}, unnamed},
      {"only a version", "timestamp:1\tversion:0.2.0", {"0.2.0", "nsis"}, unnamed},
      {"only a version, another one", "version:0.1.2", {"0.2.0", "nsis"}, unnamed},
      {"only a format", "timestamp:1\tformat:nsis", {"0.2.0", "nsis"}, unnamed, Mode::Legacy},
      {"version twice, the same", "version:0.2.0\tversion:0.2.0\tformat:nsis", {"0.2.0", "nsis"}, unnamed},
      {"version twice, a matching one first", "version:0.2.0\tformat:nsis\tversion:0.1.2", {"0.2.0", "nsis"}, unnamed},
      {"version twice, a matching one last", "version:0.1.2\tversion:0.2.0\tformat:nsis", {"0.2.0", "nsis"}, unnamed},
      {"format twice", "version:0.2.0\tformat:nsis\tformat:wix", {"0.2.0", "nsis"}, unnamed},
      {"keys are compared exactly", "Version:0.2.0\t format:nsis\tversion :0.2.0\tformat", {"0.2.0", "nsis"}, unnamed},
      // Both named once: compared with the offer, version first.
      {"older installer offered as newer",
       "timestamp:1\tfile:setup.exe\tversion:0.1.2\tformat:nsis",
       {"0.2.0", "nsis"},
       "the installer is signed for version 0.1.2, not 0.2.0"},
      {"older legacy-signed installer offered as newer",
       "timestamp:1\tfile:setup.exe\tversion:0.1.2\tformat:nsis",
       {"0.2.0", "nsis"},
       "the installer is signed for version 0.1.2, not 0.2.0",
       Mode::Legacy},
      {"nsis offered as wix", release, {"0.2.0", "wix"}, "the installer is signed for format nsis, not wix"},
      {"version checked before format",
       "version:0.1.2\tformat:wix",
       {"0.2.0", "nsis"},
       "the installer is signed for version 0.1.2, not 0.2.0"},
      {"pre-release of the offered version",
       "version:0.2.0-rc.1\tformat:nsis",
       {"0.2.0", "nsis"},
       "the installer is signed for version 0.2.0-rc.1, not 0.2.0"},
      {"build metadata differs",
       "version:0.2.0+1\tformat:nsis",
       {"0.2.0+2", "nsis"},
       "the installer is signed for version 0.2.0+1, not 0.2.0+2"},
      {"format in another case",
       "version:0.2.0\tformat:NSIS",
       {"0.2.0", "nsis"},
       "the installer is signed for format NSIS, not nsis"},
      {"an empty version",
       "version:\tformat:nsis",
       {"0.2.0", "nsis"},
       "the installer is signed for version , not 0.2.0"},
      {"fields in another order, with others",
       "format:wix\thashed\tchannel:stable\tnote:a:b\tversion:1.0.0\t",
       {"1.0.0", "wix"},
       ""},
      {"a value holding a colon",
       "version:0.2.0:x\tformat:nsis",
       {"0.2.0", "nsis"},
       "the installer is signed for version 0.2.0:x, not 0.2.0"},
      {"signature checked first",
       "version:0.1.2",
       {"0.2.0", "nsis"},
       "The signature verification failed",
       Mode::Prehashed,
       &altered},
  };
  const std::string key_base64 = key.public_key();
  for (const SignedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // In the last case the altered bytes are signed and the comment lacks a format. Either fault
    // would be enough for a refusal, so the expected message shows which check comes first.
    const std::string signature = key.sign(c.signed_bytes ? *c.signed_bytes : installer, c.mode, c.comment);
    const auto result = verify_update(material->installer, signature, key_base64, c.offered);
    if (c.expected.empty()) {
      EXPECT_TRUE(result.has_value()) << result.error().message;
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message, c.expected);
    }
  }
  EXPECT_TRUE(fs::is_empty(tmpdir_)) << "something was written to the temporary folder";
}

// Neither signature covers the algorithm id: a prehashed signature marked
// "Ed" verifies over the 64-byte hash itself. Verification accepts those
// bytes (install_update refuses them for what they are), and the same
// signature with its own id still covers the installer.
TEST_F(VerifyTest, AlgorithmIdIsCoveredByNeitherSignature) {
  const test::MinisignKey& key = *material->signer;
  const std::string installer(material->installer.begin(), material->installer.end());
  const std::string signature = key.sign_release(installer, kRelease);
  // This 64-byte hash is what a prehashed signature really signs, so it can be handed over as if
  // it were the installer itself.
  const std::string hash = test::blake2b_512(installer);
  const std::vector<std::uint8_t> hash_bytes(hash.begin(), hash.end());
  const auto as_plain = test::with_signature_algorithm(signature, "Ed");
  // Marked "Ed", the signature is checked against the given bytes directly. Those bytes are the
  // hash, and the global signature still fits because it covers the signature and the trusted
  // comment but not the id.
  EXPECT_TRUE(verify_update(hash_bytes, as_plain, key.public_key(), kOffered));
  EXPECT_TRUE(
      verify_update(material->installer, test::with_signature_algorithm(signature, "ED"), key.public_key(), kOffered));
  // The same marking with the real installer fails: its 300,000 bytes are checked directly, while
  // the signature was made over their hash.
  const auto installer_as_plain = verify_update(material->installer, as_plain, key.public_key(), kOffered);
  ASSERT_FALSE(installer_as_plain);
  EXPECT_EQ(installer_as_plain.error().message, FAILED);
}

}  // namespace
}  // namespace vesprin::updater
