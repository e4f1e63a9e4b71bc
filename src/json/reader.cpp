#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>

#include <cstdlib>
#include <new>
#include <utility>

#include "base/utf8.hpp"
#include "json/json.hpp"

namespace vesprin::json {
namespace {

// Bounded input for the syntax reader. RapidJSON takes '\0' as the end of
// its input, so a NUL byte inside the text is told apart from the real end
// by its offset (see `syntax_message`).
class InputStream {
 public:
  using Ch = char;

  explicit InputStream(std::string_view text) : begin_(text.data()), cur_(begin_), end_(begin_ + text.size()) {}

  Ch Peek() const { return cur_ == end_ ? '\0' : *cur_; }
  Ch Take() { return cur_ == end_ ? '\0' : *cur_++; }
  std::size_t Tell() const { return static_cast<std::size_t>(cur_ - begin_); }

  // Only used by in-situ parsing, which this reader does not do.
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  std::size_t PutEnd(Ch*) { return 0; }

 private:
  const char* begin_;
  const char* cur_;
  const char* end_;
};

// The reader's scratch memory (it collects each string there). The standard
// allocator returns null when memory runs out, which the reader does not
// check; throwing instead unwinds it cleanly into `parse`'s handler.
class ScratchAllocator {
 public:
  [[maybe_unused]] static const bool kNeedFree = true;
  void* Malloc(std::size_t size) {
    if (size == 0) return nullptr;
    return checked(std::malloc(size));
  }
  void* Realloc(void* original, std::size_t, std::size_t new_size) {
    if (new_size == 0) {
      std::free(original);
      return nullptr;
    }
    return checked(std::realloc(original, new_size));
  }
  static void Free(void* p) { std::free(p); }

 private:
  static void* checked(void* p) {
    if (p == nullptr) throw std::bad_alloc();
    return p;
  }
};

bool is_separator_or_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ':'; }

// Receives the reader's events and assembles the tree. It also enforces the
// nesting limit, so that a deeply nested text is rejected before the
// reader's recursion grows.
class TreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
 public:
  TreeBuilder(std::string_view text, const InputStream& in) : text_(text), in_(in) {}

  bool Null() { return scalar(Kind::Null, {}); }
  bool Bool(bool b) {
    Value v = start_scalar(Kind::Boolean);
    v.boolean = b;
    return finish(std::move(v));
  }
  bool RawNumber(const char* s, rapidjson::SizeType length, bool) {
    return scalar(Kind::Number, std::string(s, length));
  }
  bool String(const char* s, rapidjson::SizeType length, bool) {
    std::string contents(s, length);
    // Raw bytes are validated by the reader; only a \u escape of a lone
    // trailing surrogate can produce ill-formed text here.
    if (!utf8::is_valid(contents)) return stop("lone surrogate found in hex escape");
    return scalar(Kind::String, std::move(contents));
  }
  bool Key(const char* s, rapidjson::SizeType length, bool) {
    std::string key(s, length);
    if (!utf8::is_valid(key)) return stop("lone surrogate found in hex escape");
    open_.back().members.push_back(Member{std::move(key), in_.Tell(), Value{}});
    last_end_ = in_.Tell();
    return true;
  }
  bool StartObject() { return open(Kind::Object); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() { return open(Kind::Array); }
  bool EndArray(rapidjson::SizeType) { return close(); }

  // Numbers arrive as literals only (kParseNumbersAsStringsFlag).
  bool Default() { return stop("unexpected number event"); }

  Value take_root() { return std::move(root_); }
  const std::optional<ParseError>& error() const { return error_; }

 private:
  Value start_scalar(Kind kind) {
    std::size_t begin = last_end_;
    while (begin < text_.size() && is_separator_or_space(text_[begin])) ++begin;
    Value v;
    v.kind = kind;
    v.begin = begin;
    v.end = in_.Tell();
    return v;
  }

  bool scalar(Kind kind, std::string text) {
    Value v = start_scalar(kind);
    v.text = std::move(text);
    return finish(std::move(v));
  }

  bool open(Kind kind) {
    if (open_.size() >= MAX_DEPTH) return stop("recursion limit exceeded");
    Value v;
    v.kind = kind;
    v.begin = in_.Tell() - 1;
    open_.push_back(std::move(v));
    last_end_ = in_.Tell();
    return true;
  }

  bool close() {
    Value v = std::move(open_.back());
    open_.pop_back();
    v.end = in_.Tell();
    return finish(std::move(v));
  }

  bool finish(Value v) {
    last_end_ = v.end;
    if (open_.empty()) {
      root_ = std::move(v);
    } else if (open_.back().kind == Kind::Object) {
      open_.back().members.back().value = std::move(v);
    } else {
      open_.back().items.push_back(std::move(v));
    }
    return true;
  }

  bool stop(std::string message) {
    error_ = ParseError{std::move(message), position_after(text_, in_.Tell())};
    return false;
  }

  std::string_view text_;
  const InputStream& in_;
  std::vector<Value> open_;
  Value root_;
  std::size_t last_end_ = 0;
  std::optional<ParseError> error_;
};

char previous_significant(std::string_view text, std::size_t offset) {
  while (offset > 0) {
    const char c = text[--offset];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c;
  }
  return '\0';
}

// The reader's error as a message, worded the way the launcher's texts
// expect. `at_end` tells that the reader ran out of input.
std::string syntax_message(rapidjson::ParseErrorCode code, std::string_view text, std::size_t offset) {
  const bool at_end = offset >= text.size();
  const char c = at_end ? '\0' : text[offset];
  switch (code) {
    case rapidjson::kParseErrorDocumentEmpty: return at_end ? "EOF while parsing a value" : "expected value";
    case rapidjson::kParseErrorDocumentRootNotSingular: return "trailing characters";
    case rapidjson::kParseErrorValueInvalid:
      if (at_end) return "EOF while parsing a value";
      if (c == ']' && previous_significant(text, offset) == ',') return "trailing comma";
      return "expected value";
    case rapidjson::kParseErrorObjectMissName:
      if (at_end) return "EOF while parsing an object";
      if (c == '}') return "trailing comma";
      return "key must be a string";
    case rapidjson::kParseErrorObjectMissColon: return at_end ? "EOF while parsing an object" : "expected `:`";
    case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket:
      return at_end ? "EOF while parsing an object" : "expected `,` or `}`";
    case rapidjson::kParseErrorArrayMissCommaOrSquareBracket:
      return at_end ? "EOF while parsing a list" : "expected `,` or `]`";
    case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex:
    case rapidjson::kParseErrorStringEscapeInvalid: return at_end ? "EOF while parsing a string" : "invalid escape";
    case rapidjson::kParseErrorStringUnicodeSurrogateInvalid: return "lone leading surrogate in hex escape";
    case rapidjson::kParseErrorStringMissQuotationMark:
      return at_end ? "EOF while parsing a string" : "control character (\\u0000-\\u001F) found while parsing a string";
    case rapidjson::kParseErrorStringInvalidEncoding:
      if (!at_end && static_cast<unsigned char>(c) < 0x20)
        return "control character (\\u0000-\\u001F) found while parsing a string";
      return "invalid unicode code point";
    case rapidjson::kParseErrorNumberTooBig: return "number out of range";
    case rapidjson::kParseErrorNumberMissFraction:
    case rapidjson::kParseErrorNumberMissExponent: return at_end ? "EOF while parsing a value" : "invalid number";
    default: return "invalid JSON text";
  }
}

}  // namespace

std::string ParseError::text() const {
  if (!position) return message;
  return message + " at line " + std::to_string(position->line) + " column " + std::to_string(position->column);
}

Position position_after(std::string_view text, std::size_t consumed) {
  if (consumed > text.size()) consumed = text.size();
  Position p;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < consumed; ++i) {
    if (text[i] == '\n') {
      ++p.line;
      line_start = i + 1;
    }
  }
  p.column = consumed - line_start;
  return p;
}

Result<Value> parse(std::string_view text) {
  InputStream in(text);
  // The tree takes several times the text's size, so a huge text can run out
  // of memory; that makes it unreadable like any other bad input.
  try {
    TreeBuilder builder(text, in);
    rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, ScratchAllocator> reader;
    constexpr unsigned flags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseNumbersAsStringsFlag;
    const rapidjson::ParseResult result = reader.Parse<flags>(in, builder);
    if (result.IsError()) {
      if (result.Code() == rapidjson::kParseErrorTermination && builder.error()) {
        return std::unexpected(*builder.error());
      }
      const std::size_t offset = result.Offset();
      const std::size_t consumed = offset >= text.size() ? text.size() : offset + 1;
      return std::unexpected(ParseError{syntax_message(result.Code(), text, offset), position_after(text, consumed)});
    }
    // The reader stops at a NUL byte as if the text ended there.
    if (in.Tell() < text.size()) {
      return std::unexpected(ParseError{"trailing characters", position_after(text, in.Tell() + 1)});
    }
    return builder.take_root();
  } catch (const std::bad_alloc&) {
    return std::unexpected(ParseError{std::string(OUT_OF_MEMORY), position_after(text, in.Tell())});
  }
}

}  // namespace vesprin::json
