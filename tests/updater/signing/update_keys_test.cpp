// The launcher's list of update keys: its reading, and which keys verify
// which installers' signatures, with key pairs and signatures made by the
// real minisign tool.
#include "updater/signing/update_keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/minisign_key.hpp"
#include "updater/signing/base64.hpp"
#include "updater/signing/verify.hpp"

namespace vesprin::updater {
namespace {

// Five pairs, and one installer signed with each of the first three, made
// once.
struct Keys {
  test::MinisignKey a, b, c, d, e;
  std::string installer = "MZ" + std::string(50'000, '\x17');
  std::string by_a = a.sign_release(installer);
  std::string by_b = b.sign_release(installer);
  std::string by_c = c.sign_release(installer);
};

const Keys& keys() {
  static const Keys made;
  return made;
}

std::string joined(const std::vector<std::string>& list) {
  std::string text;
  for (const std::string& key : list) text += (text.empty() ? "" : ",") + key;
  return text;
}

std::string outcome(const Expected<std::vector<minisign::PublicKey>>& result) {
  return result ? std::to_string(result->size()) + " keys" : result.error().message;
}

TEST(UpdateKeys, ReadsOneToFourKeysSeparatedByCommas) {
  const Keys& k = keys();
  const std::string a = k.a.public_key();
  const std::string b = k.b.public_key();
  const std::string c = k.c.public_key();
  const std::string d = k.d.public_key();
  const std::string broken = a.substr(0, 40) + "!" + a.substr(41);
  struct Case {
    std::string name, list, expected;
  };
  const Case cases[] = {
      {"one key", a, "1 keys"},
      {"two keys", joined({a, b}), "2 keys"},
      {"four keys", joined({a, b, c, d}), "4 keys"},
      {"five keys", joined({a, b, c, d, k.e.public_key()}), "5 update public keys given; a launcher carries at most 4"},
      {"nothing", "", "no update public key given"},
      {"a comma at the end", a + ",", "update public key 2 of 2 is empty"},
      {"a comma at the start", "," + a, "update public key 1 of 2 is empty"},
      {"two commas in a row", a + ",," + b, "update public key 2 of 3 is empty"},
      {"a space after the comma", a + ", " + b, "update public key 2 of 2: Invalid symbol 32, offset 0."},
      // A single key fails with the texts it always has.
      {"one broken key", broken, "Invalid symbol 33, offset 40."},
      {"a broken key in a list", joined({a, broken}), "update public key 2 of 2: Invalid symbol 33, offset 40."},
      {"a signature in place of a key", joined({a, k.by_a}),
       "update public key 2 of 2: Invalid encoding in minisign data"},
      {"the same key twice", joined({a, b, a}),
       "update public keys 1 and 3 of 3 have the same key id " +
           minisign::key_id_text(parse_update_keys(a).value().at(0).key_id)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(parse_update_keys(c.list)), c.expected) << c.name;
  }
  // The order is kept.
  const auto two = parse_update_keys(joined({b, a}));
  ASSERT_TRUE(two);
  EXPECT_EQ(two->at(0).key_id, parse_update_keys(b).value().at(0).key_id);
  EXPECT_EQ(two->at(1).key_id, parse_update_keys(a).value().at(0).key_id);
}

TEST(UpdateKeys, KeyIdIsWrittenAsMinisignWritesIt) {
  // The first line of minisign's public-key file names the id.
  const std::string file = keys().a.public_key_file();
  const auto key = parse_update_keys(keys().a.public_key());
  ASSERT_TRUE(key);
  EXPECT_NE(file.find("minisign public key " + minisign::key_id_text(key->at(0).key_id)), std::string::npos) << file;
}

// The key rows: an installer verifies when the list holds the key whose id
// its signature names, wherever it stands in the list.
TEST(UpdateKeys, SignatureIsCheckedAgainstTheKeyItNames) {
  const Keys& k = keys();
  const std::string a = k.a.public_key();
  const std::string b = k.b.public_key();
  const std::string c = k.c.public_key();
  // Key a's id with key b's Ed25519 key: the id matches, the key does not.
  std::vector<std::uint8_t> forged_line =
      base64::decode(k.b.public_key_file().substr(k.b.public_key_file().find('\n') + 1, 56)).value();
  const std::vector<std::uint8_t> a_line =
      base64::decode(k.a.public_key_file().substr(k.a.public_key_file().find('\n') + 1, 56)).value();
  std::copy(a_line.begin() + 2, a_line.begin() + 10, forged_line.begin() + 2);
  const std::string forged = base64::encode("untrusted comment: forged\n" + base64::encode(forged_line) + "\n");

  const std::string different = "The signature was created with a different key than the one provided";
  const std::string failed = "The signature verification failed";
  struct Row {
    std::string keys_name;
    std::string list;
    std::string by_a, by_b, by_c;  // "ok" or the failure text
  };
  const Row rows[] = {
      {"a", a, "ok", different, different},
      {"b", b, different, "ok", different},
      {"a,b", joined({a, b}), "ok", "ok", different},
      {"b,a", joined({b, a}), "ok", "ok", different},
      {"c,b,a", joined({c, b, a}), "ok", "ok", "ok"},
      {"b,c", joined({b, c}), different, "ok", "ok"},
      {"a' (a's id, b's key)", forged, failed, different, different},
      {"b,a'", joined({b, forged}), failed, "ok", different},
  };
  const std::span<const std::uint8_t> installer(reinterpret_cast<const std::uint8_t*>(k.installer.data()),
                                                k.installer.size());
  for (const Row& row : rows) {
    int column = 0;
    for (const auto& [signature, expected] :
         {std::pair{&k.by_a, row.by_a}, std::pair{&k.by_b, row.by_b}, std::pair{&k.by_c, row.by_c}}) {
      const auto verified = verify_update(installer, *signature, row.list, {"0.2.0", "nsis"});
      const std::string got = verified ? "ok" : verified.error().message;
      EXPECT_EQ(got, expected) << "keys " << row.keys_name << ", signature by "
                               << "abc"[column];
      ++column;
    }
  }
}

}  // namespace
}  // namespace vesprin::updater
