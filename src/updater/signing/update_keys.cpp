/*
 * Reads the comma-separated key list into records and looks one up by key id. Parsing is all or
 * nothing: the first faulty entry or repeated id fails the whole list. That keeps the ids unique,
 * so find_update_key() can stop at its first match.
 */
#include "updater/signing/update_keys.hpp"

#include <string>

namespace vesprin::updater {
namespace {

std::vector<std::string_view> split_at_commas(std::string_view list) {
  std::vector<std::string_view> entries;
  for (;;) {
    const std::size_t comma = list.find(',');
    // Empty pieces are kept so that the numbering holds: "A,,B" gives three entries, and the
    // second is then reported as "2 of 3 is empty".
    entries.push_back(list.substr(0, comma));
    if (comma == std::string_view::npos) return entries;
    list.remove_prefix(comma + 1);
  }
}

// One entry, read as the launcher's one key always was.
Expected<minisign::PublicKey> read_key(std::string_view base64_text) {
  auto text = minisign::decode_file_text(base64_text);
  if (!text) return pass_up(text);
  return minisign::read_public_key(*text);
}

}  // namespace

Expected<std::vector<minisign::PublicKey>> parse_update_keys(std::string_view list) {
  if (list.empty()) return fail("no update public key given");
  const std::vector<std::string_view> entries = split_at_commas(list);
  const std::string count = std::to_string(entries.size());
  // Checked before any entry is decoded, so an overlong list gives this failure even when its
  // entries are unreadable too.
  if (entries.size() > MAX_UPDATE_KEYS) {
    return fail(count + " update public keys given; a launcher carries at most " + std::to_string(MAX_UPDATE_KEYS));
  }
  std::vector<minisign::PublicKey> keys;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    if (entries[i].empty()) return fail("update public key " + number + " of " + count + " is empty");
    auto key = read_key(entries[i]);
    if (!key) {
      if (entries.size() == 1) return pass_up(key);
      return fail("update public key " + number + " of " + count + ": " + key.error().message);
    }
    // Compares with the keys already accepted, so the lower number comes first in the message.
    for (std::size_t j = 0; j < keys.size(); ++j) {
      if (keys[j].key_id == key->key_id) {
        return fail("update public keys " + std::to_string(j + 1) + " and " + number + " of " + count +
                    " have the same key id " + minisign::key_id_text(key->key_id));
      }
    }
    keys.push_back(*key);
  }
  return keys;
}

const minisign::PublicKey* find_update_key(std::span<const minisign::PublicKey> keys, const minisign::KeyId& key_id) {
  for (const minisign::PublicKey& key : keys) {
    // Points into the caller's keys, so it is valid only as long as they are.
    if (key.key_id == key_id) return &key;
  }
  return nullptr;
}

}  // namespace vesprin::updater
