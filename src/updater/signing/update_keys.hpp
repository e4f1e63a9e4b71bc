// The update keys a launcher trusts: one to four minisign public keys, each
// the Base64 of its public-key file, separated by commas, as the build's
// VESPRIN_UPDATE_PUBLIC_KEY setting gives them. Carrying more than one lets
// the publisher change keys one at a time: an installer is verified with
// the key whose id its signature names.
#pragma once
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "updater/signing/minisign.hpp"

namespace vesprin::updater {

inline constexpr std::size_t MAX_UPDATE_KEYS = 4;

// The keys of `list`, in order. The list is split at every comma (no
// spaces around them); each entry is read as the launcher has always read
// its one key: minisign::decode_file_text, then minisign::read_public_key.
// Failures:
//  - "no update public key given" for an empty list;
//  - "{n} update public keys given; a launcher carries at most 4";
//  - "update public key {i} of {n} is empty" (two commas in a row, or one
//    at either end);
//  - the entry's own failure text, unchanged for a list of one key (the
//    texts a single key has always given), with "update public key {i} of
//    {n}: " in front of it in a longer list;
//  - "update public keys {i} and {j} of {n} have the same key id {id}"
//    (minisign's form of the id): a signature could not tell them apart.
// Entries are numbered from 1.
[[nodiscard]] Expected<std::vector<minisign::PublicKey>> parse_update_keys(std::string_view list);

// The key of `keys` whose id is `key_id`; nullptr when none has it.
[[nodiscard]] const minisign::PublicKey* find_update_key(std::span<const minisign::PublicKey> keys,
                                                         const minisign::KeyId& key_id);

}  // namespace vesprin::updater
