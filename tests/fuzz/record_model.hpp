// An independent statement of the launcher's record rules, over a tree that
// json::parse gave: a record is an object whose listed keys occur at most
// once (other keys skipped, whatever their value) or an array of exactly as
// many values as it has fields, in field order. The typed targets decode
// with these helpers and compare with the launcher's decoders.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"

namespace fuzz {

using vesprin::json::Kind;
using vesprin::json::Value;

// One field: its key and, where the record has one, a second key accepted
// in its place.
struct Key {
  std::string_view name;
  std::string_view alias = {};
};

// The value given for each field (nullptr: absent), or nothing when the
// record's shape is wrong.
inline std::optional<std::vector<const Value*>> locate(const Value& v, std::initializer_list<Key> keys) {
  std::vector<const Value*> found(keys.size(), nullptr);
  if (v.kind == Kind::Array) {
    if (v.items.size() != keys.size()) return std::nullopt;
    for (std::size_t i = 0; i < keys.size(); ++i) found[i] = &v.items[i];
    return found;
  }
  if (v.kind != Kind::Object) return std::nullopt;
  for (const auto& member : v.members) {
    std::size_t i = 0;
    for (const Key& key : keys) {
      if (member.key == key.name || (!key.alias.empty() && member.key == key.alias)) {
        if (found[i] != nullptr) return std::nullopt;
        found[i] = &member.value;
      }
      ++i;
    }
  }
  return found;
}

inline bool required_string(const Value* v, std::string& out) {
  if (v == nullptr || v->kind != Kind::String) return false;
  out = v->text;
  return true;
}

inline bool optional_string(const Value* v, std::optional<std::string>& out) {
  out.reset();
  if (v == nullptr || v->kind == Kind::Null) return true;
  if (v->kind != Kind::String) return false;
  out = v->text;
  return true;
}

// A JSON integer literal from 0 to 4294967295.
inline bool required_u32(const Value* v, std::uint32_t& out) {
  if (v == nullptr || v->kind != Kind::Number) return false;
  const std::string& s = v->text;
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return false;
  if (s.size() > 10 || (s.size() == 10 && s > "4294967295")) return false;
  out = static_cast<std::uint32_t>(std::stoull(s));
  return true;
}

}  // namespace fuzz
