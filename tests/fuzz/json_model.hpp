// An independent, deliberately plain reading of the launcher's strict JSON
// rules, written straight from the grammar (RFC 8259) plus the launcher's
// limits: UTF-8 strings without lone surrogates, at most 128 nested arrays
// and objects, only space, tab, line feed and carriage return around
// tokens. It builds the same tree as json::parse, offsets included, so the
// two can be compared value by value.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "json/json.hpp"

namespace fuzz {

// Reads the text in one recursive descent with a single cursor, pos_. Each parser starts with the
// cursor on the first character of its construct and, on success, leaves it just past the last
// one, which is how the offsets come out. A failure returns false at once and leaves the cursor
// and the half-built tree as they stood, so an instance serves for one text and one call to parse.
class JsonModel {
 public:
  // Keeps a view, not a copy: the text must outlive the model.
  explicit JsonModel(std::string_view text) : t_(text) {}

  // True when the text is one valid JSON value; `root` then holds it.
  bool parse(vesprin::json::Value& root) {
    // Leading space is taken before value() records begin, so the root's offsets cover the value
    // alone.
    skip_space();
    if (!value(root, 0)) return false;
    skip_space();
    // Anything left over makes the text invalid: "1 2" stops at the 2 and fails here.
    return pos_ == t_.size();
  }

  // Whether a number was met whose magnitude may lie beyond what a double
  // holds (more than 307 integer digits, or a positive exponent above 308).
  // The reader refuses those with "number out of range".
  bool saw_huge_number() const { return huge_number_; }

 private:
  using Value = vesprin::json::Value;
  using Kind = vesprin::json::Kind;

  // Tests the bound first, so callers may ask at the end of the text and get false.
  bool at(char c) const { return pos_ < t_.size() && t_[pos_] == c; }
  bool at_digit() const { return pos_ < t_.size() && t_[pos_] >= '0' && t_[pos_] <= '9'; }

  void skip_space() {
    while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\t' || t_[pos_] == '\n' || t_[pos_] == '\r')) {
      ++pos_;
    }
  }

  // Parses one value with `depth` arrays and objects already around it. The parsers below append
  // to v.text, v.items and v.members without clearing them, so v must come in empty.
  bool value(Value& v, std::size_t depth) {
    if (pos_ >= t_.size()) return false;
    v.begin = pos_;
    switch (t_[pos_]) {
      // The container counts itself: the root array has depth 1, so MAX_DEPTH nested containers
      // pass and one more fails. Scalars are not counted.
      case '{': return object(v, depth + 1);
      case '[': return array(v, depth + 1);
      case '"':
        v.kind = Kind::String;
        if (!string(v.text)) return false;
        v.end = pos_;
        return true;
      case 't': return word(v, "true", Kind::Boolean, true);
      case 'f': return word(v, "false", Kind::Boolean, false);
      case 'n': return word(v, "null", Kind::Null, false);
      // Every other character lands here, stray ones such as '}' or a form feed too; number()
      // refuses them for want of a digit.
      default: return number(v);
    }
  }

  bool word(Value& v, std::string_view w, Kind kind, bool boolean) {
    // substr stops at the end of the text, so a cut word like "tru" compares unequal. What follows
    // the word is not looked at: in "truex" the x is left for the caller to refuse.
    if (t_.substr(pos_, w.size()) != w) return false;
    pos_ += w.size();
    v.kind = kind;
    v.boolean = boolean;
    v.end = pos_;
    return true;
  }

  bool object(Value& v, std::size_t depth) {
    // Tested before going deeper, which also bounds the recursion of the parser.
    if (depth > vesprin::json::MAX_DEPTH) return false;
    v.kind = Kind::Object;
    ++pos_;
    skip_space();
    // The empty object is settled before the loop, because the loop demands a key on each round.
    // That is what refuses "{,}" and the trailing comma in {"a":1,}.
    if (at('}')) {
      ++pos_;
      v.end = pos_;
      return true;
    }
    for (;;) {
      if (!at('"')) return false;
      vesprin::json::Member m;
      if (!string(m.key)) return false;
      // Taken before the space is skipped: in {"a" : 1} key_end is 4, while the member's value
      // begins at 7 and ends at 8.
      m.key_end = pos_;
      skip_space();
      if (!at(':')) return false;
      ++pos_;
      skip_space();
      if (!value(m.value, depth)) return false;
      // Repeated keys are kept, in text order; this level does not judge them.
      v.members.push_back(std::move(m));
      skip_space();
      if (at(',')) {
        ++pos_;
        skip_space();
        continue;
      }
      if (!at('}')) return false;
      ++pos_;
      v.end = pos_;
      return true;
    }
  }

  bool array(Value& v, std::size_t depth) {
    if (depth > vesprin::json::MAX_DEPTH) return false;
    v.kind = Kind::Array;
    ++pos_;
    skip_space();
    if (at(']')) {
      ++pos_;
      v.end = pos_;
      return true;
    }
    for (;;) {
      // A new Value for each element, since value() needs an empty one.
      Value item;
      if (!value(item, depth)) return false;
      v.items.push_back(std::move(item));
      skip_space();
      if (at(',')) {
        ++pos_;
        skip_space();
        continue;
      }
      if (!at(']')) return false;
      ++pos_;
      v.end = pos_;
      return true;
    }
  }

  static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four hex digits after "\u".
  bool hex4(std::uint32_t& out) {
    // pos_ never passes the end, so the subtraction cannot wrap.
    if (t_.size() - pos_ < 4) return false;
    out = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const int h = hex_value(t_[pos_ + k]);
      if (h < 0) return false;
      // For "00e9" the sum goes 0, 0, 14, 14 * 16 + 9 = 233, which is U+00E9. The cursor moves
      // only once all four digits have proved good.
      out = out * 16 + static_cast<std::uint32_t>(h);
    }
    pos_ += 4;
    return true;
  }

  // Writes cp as UTF-8 in one to four bytes. U+00E9 takes the second branch: 0xC0 | 3 and 0x80 |
  // 0x29 give C3 A9. Surrogates must be gone by now, as the third branch would encode them like
  // any other value.
  static void append_code_point(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Appends the decoded text to `out`, with the cursor on the opening quote at the start. The
  // UTF-8 check waits until the closing quote, when the whole string is there.
  bool string(std::string& out) {
    ++pos_;  // the opening quote
    for (;;) {
      if (pos_ >= t_.size()) return false;
      const char c = t_[pos_++];
      if (c == '"') break;
      // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
      // control characters.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= t_.size()) return false;
      const char e = t_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!hex4(cp)) return false;
          // A low half can only come second in a pair, so meeting one first is an error.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (t_.substr(pos_, 2) != "\\u") return false;
            pos_ += 2;
            std::uint32_t low = 0;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            // Each half carries ten bits. For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_code_point(out, cp);
          break;
        }
        default: return false;
      }
    }
    // Escapes only ever add whole sequences, so this checks the raw bytes.
    return is_utf8(out);
  }

  bool number(Value& v) {
    const std::size_t start = pos_;
    if (at('-')) ++pos_;
    std::size_t integer_digits = 0;
    // A leading zero stands alone: "01" ends as the number 0 and the 1 is left for the caller to
    // refuse.
    if (at('0')) {
      ++pos_;
      integer_digits = 1;
    } else if (at_digit()) {
      while (at_digit()) {
        ++pos_;
        ++integer_digits;
      }
    } else {
      return false;
    }
    if (at('.')) {
      ++pos_;
      // A point needs a digit after it, so "1." fails, as "1e" does below.
      if (!at_digit()) return false;
      while (at_digit()) ++pos_;
    }
    if (at('e') || at('E')) {
      ++pos_;
      bool negative = false;
      if (at('+') || at('-')) negative = t_[pos_++] == '-';
      if (!at_digit()) return false;
      std::uint64_t exponent = 0;
      while (at_digit()) {
        // Once the exponent reaches a million it stops growing, at 9,999,999 at most, so a long
        // run of digits cannot overflow it. The digits are still consumed.
        if (exponent < 1'000'000) exponent = exponent * 10 + static_cast<std::uint64_t>(t_[pos_] - '0');
        ++pos_;
      }
      // Only marks the number, which still parses. The mark is coarse: 0e999 sets it although its
      // value is zero.
      if (!negative && exponent > 308) huge_number_ = true;
    }
    if (integer_digits >= 308) huge_number_ = true;
    v.kind = Kind::Number;
    // Keeps the literal as written, so 1, 1.0 and 1e0 stay three different texts.
    v.text = std::string(t_.substr(start, pos_ - start));
    v.end = pos_;
    return true;
  }

  std::string_view t_;
  std::size_t pos_ = 0;
  bool huge_number_ = false;
};

// Same tree; `offsets` also compares the byte offsets.
inline bool same_tree(const vesprin::json::Value& a, const vesprin::json::Value& b, bool offsets) {
  // Compares all three fields whatever the kind, so a leftover text or boolean on another kind
  // counts as a difference. Numbers compare by spelling, not by value.
  if (a.kind != b.kind || a.boolean != b.boolean || a.text != b.text) return false;
  if (offsets && (a.begin != b.begin || a.end != b.end)) return false;
  // With equal sizes, one index can run over both sides below.
  if (a.items.size() != b.items.size() || a.members.size() != b.members.size()) return false;
  for (std::size_t i = 0; i < a.items.size(); ++i) {
    if (!same_tree(a.items[i], b.items[i], offsets)) return false;
  }
  for (std::size_t i = 0; i < a.members.size(); ++i) {
    if (a.members[i].key != b.members[i].key) return false;
    if (offsets && a.members[i].key_end != b.members[i].key_end) return false;
    if (!same_tree(a.members[i].value, b.members[i].value, offsets)) return false;
  }
  return true;
}

// The tree written back as compact JSON text.
inline void write_json(const vesprin::json::Value& v, std::string& out) {
  using vesprin::json::Kind;
  // Appends to `out` and recurses for children. Numbers go out exactly as read and members keep
  // their order, repeats included. Space between tokens is lost, so a tree read back from this
  // text can differ in its offsets.
  switch (v.kind) {
    case Kind::Null: out += "null"; break;
    case Kind::Boolean: out += v.boolean ? "true" : "false"; break;
    case Kind::Number: out += v.text; break;
    case Kind::String: out += json_string(v.text); break;
    case Kind::Array:
      out += '[';
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        if (i > 0) out += ',';
        write_json(v.items[i], out);
      }
      out += ']';
      break;
    case Kind::Object:
      out += '{';
      for (std::size_t i = 0; i < v.members.size(); ++i) {
        if (i > 0) out += ',';
        out += json_string(v.members[i].key);
        out += ':';
        write_json(v.members[i].value, out);
      }
      out += '}';
      break;
  }
}

// A position that the text has: the line exists and the column is within it.
inline bool position_in_text(std::string_view text, const vesprin::json::Position& p) {
  // Lines count from 1. A p.line of 0 skips the loop and fails the comparison after it.
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < text.size() && line < p.line; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  if (line != p.line) return false;
  std::size_t line_end = text.find('\n', line_start);
  if (line_end == std::string_view::npos) line_end = text.size();
  return p.column <= line_end - line_start;
}

}  // namespace fuzz
