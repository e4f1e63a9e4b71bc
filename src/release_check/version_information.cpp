/*
 * Walks the bytes of a Windows program down to its version resource and turns that into version
 * numbers and texts. The path runs through the headers and the section table, then three levels of
 * resource directories, then the nested blocks of the version data, with offsets handed from stage
 * to stage. Reads go through Bytes, so an offset taken from the file may be arbitrary: one that
 * does not fit yields an empty optional, which becomes a failure. Offsets are computed in 64 bits,
 * so that adding 32-bit fields does not wrap.
 */
#include "release_check/version_information.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/utf8.hpp"

namespace vesprin::release_check {
namespace {

constexpr std::uint32_t RT_VERSION = 16;
constexpr std::uint32_t FIXED_FILE_INFO_SIGNATURE = 0xFEEF04BD;

// Little-endian reads that fail instead of running past the end.
class Bytes {
 public:
  explicit Bytes(std::span<const std::uint8_t> data) : data_(data) {}

  [[nodiscard]] std::size_t size() const { return data_.size(); }
  // Comparing the length with what is left after `offset`, rather than adding the two, keeps huge
  // values from wrapping. With 100 bytes, offset 98 and length 4 test 4 <= 2, which is false.
  [[nodiscard]] bool holds(std::uint64_t offset, std::uint64_t length) const {
    return offset <= data_.size() && length <= data_.size() - offset;
  }
  [[nodiscard]] std::optional<std::uint16_t> u16(std::uint64_t offset) const {
    if (!holds(offset, 2)) return std::nullopt;
    return static_cast<std::uint16_t>(data_[offset] | data_[offset + 1] << 8);
  }
  [[nodiscard]] std::optional<std::uint32_t> u32(std::uint64_t offset) const {
    if (!holds(offset, 4)) return std::nullopt;
    // The bytes are widened before the shift: as an int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<std::uint32_t>(data_[offset]) | static_cast<std::uint32_t>(data_[offset + 1]) << 8 |
           static_cast<std::uint32_t>(data_[offset + 2]) << 16 | static_cast<std::uint32_t>(data_[offset + 3]) << 24;
  }

 private:
  std::span<const std::uint8_t> data_;
};

const char* const CUT_SHORT = "not a Windows program: its headers run past the end of the file";
const char* const DAMAGED = "its version information is damaged";
const char* const RESOURCES_DAMAGED = "its resources are damaged";

struct Section {
  std::uint32_t virtual_address, span, raw_pointer, raw_size;
};

// The sections of the program and where its resource directory starts.
struct Image {
  std::vector<Section> sections;
  std::uint32_t resources_rva = 0;  // 0: no resources
};

Expected<Image> read_image(const Bytes& b) {
  // An empty optional compares unequal to any number, so an unreadable field takes the same exit
  // as a wrong one; the PE signature test below relies on this too.
  if (b.size() < 2 || b.u16(0) != 0x5A4D) return fail("not a Windows program (no MZ header)");
  const auto pe = b.u32(0x3C);
  if (!pe) return fail(CUT_SHORT);
  if (b.u32(*pe) != 0x00004550) return fail("not a Windows program (no PE header)");
  const std::uint64_t coff = *pe + 4ull;
  const auto sections = b.u16(coff + 2);
  const auto optional_size = b.u16(coff + 16);
  const std::uint64_t optional = coff + 20;
  const auto magic = b.u16(optional);
  if (!sections || !optional_size || !magic) return fail(CUT_SHORT);
  // Where the data directories start depends on the header's layout, but both layouts keep the
  // directory count in the four bytes just before them, so one read at `directories - 4` serves
  // both.
  std::uint64_t directories = 0;
  if (*magic == 0x20B) {
    directories = optional + 112;
  } else if (*magic == 0x10B) {
    directories = optional + 96;
  } else {
    return fail("not a Windows program (unknown optional header)");
  }
  const auto directory_count = b.u32(directories - 4);
  if (!directory_count) return fail(CUT_SHORT);
  Image image;
  // Directory entries take 8 bytes and the resources are entry 2, hence the offset 16. With fewer
  // than three entries resources_rva stays 0, which later counts as having no version information,
  // not as damage.
  if (*directory_count >= 3) {
    const auto rva = b.u32(directories + 16);
    if (!rva) return fail(CUT_SHORT);
    image.resources_rva = *rva;
  }
  // The section table starts where the declared size of the optional header ends, whichever layout
  // was found.
  const std::uint64_t table = optional + *optional_size;
  for (std::uint16_t i = 0; i < *sections; ++i) {
    const std::uint64_t entry = table + 40ull * i;
    const auto virtual_size = b.u32(entry + 8), virtual_address = b.u32(entry + 12);
    const auto raw_size = b.u32(entry + 16), raw_pointer = b.u32(entry + 20);
    if (!virtual_size || !virtual_address || !raw_size || !raw_pointer) return fail(CUT_SHORT);
    image.sections.push_back({*virtual_address, std::max(*virtual_size, *raw_size), *raw_pointer, *raw_size});
  }
  return image;
}

// The file offset of `size` bytes at `rva`, when they lie in the file.
std::optional<std::uint64_t> file_offset(const Image& image, const Bytes& b, std::uint64_t rva, std::uint64_t size) {
  // With virtual_address 0x1000 and raw_pointer 0x400, rva 0x1010 becomes file offset 0x410. Only
  // the first raw_size bytes of a section are stored in the file, so a range reaching beyond them
  // has no offset, nor has one that straddles two sections.
  for (const Section& s : image.sections) {
    if (s.virtual_address <= rva && rva + size <= std::uint64_t{s.virtual_address} + s.span &&
        rva + size <= std::uint64_t{s.virtual_address} + s.raw_size) {
      const std::uint64_t offset = s.raw_pointer + (rva - s.virtual_address);
      if (b.holds(offset, size)) return offset;
    }
  }
  return std::nullopt;
}

struct Span {
  std::uint64_t offset, size;
};

// The first RT_VERSION resource: type, then name, then language; the
// last entry names the data.
Expected<std::optional<Span>> version_resource(const Image& image, const Bytes& b) {
  if (image.resources_rva == 0) return std::nullopt;
  const auto base = file_offset(image, b, image.resources_rva, 16);
  if (!base) return fail("its resources lie outside the file");
  std::uint64_t level = *base;
  // The first step looks for the type RT_VERSION; the other two take the first entry, whatever its
  // name or language. Targets are relative to the start of the resources, not to the directory
  // holding them, so `level` is rebuilt from `base`.
  for (int step = 0; step < 3; ++step) {
    const auto named = b.u16(level + 12), numbered = b.u16(level + 14);
    if (!named || !numbered) return fail(RESOURCES_DAMAGED);
    const unsigned count = *named + *numbered;
    if (count > 4096) return fail(RESOURCES_DAMAGED);
    std::optional<std::uint32_t> chosen;
    for (unsigned i = 0; i < count && !chosen; ++i) {
      const auto name = b.u32(level + 16 + 8ull * i), target = b.u32(level + 20 + 8ull * i);
      if (!name || !target) return fail(RESOURCES_DAMAGED);
      if (step > 0 || *name == RT_VERSION) chosen = *target;
    }
    if (!chosen) return std::nullopt;
    const bool is_directory = (*chosen & 0x80000000u) != 0;
    // The high bit of a target marks a further directory: steps 0 and 1 must lead to one, step 2
    // to a data entry. With the depth fixed, a target pointing back at an earlier directory cannot
    // cause a loop.
    if (is_directory != (step < 2)) return fail(RESOURCES_DAMAGED);
    level = *base + (*chosen & 0x7FFFFFFFu);
  }
  const auto data_rva = b.u32(level), size = b.u32(level + 4);
  if (!data_rva || !size) return fail(RESOURCES_DAMAGED);
  // Unlike the directory targets, the data entry holds an image address, so it goes through the
  // section table again.
  const auto offset = file_offset(image, b, *data_rva, *size);
  if (!offset) return fail("its resources lie outside the file");
  return Span{*offset, *size};
}

// One block of the version information: its key, its value and its
// children, each within `end`.
struct Block {
  std::string key;
  std::uint64_t value, value_bytes, children, end;
};

// A zero-terminated UTF-16 text at `offset`, before `end`, as UTF-8.
std::optional<std::string> utf16z(const Bytes& b, std::uint64_t& offset, std::uint64_t end) {
  // On success `offset` is left just behind the terminator, where read_block goes on to find the
  // value.
  std::string text;
  while (true) {
    if (offset + 2 > end) return std::nullopt;
    const auto unit = b.u16(offset);
    if (!unit) return std::nullopt;
    offset += 2;
    if (*unit == 0) return text;
    char32_t c = *unit;
    if (c >= 0xD800 && c < 0xDC00) {
      const auto low = offset + 2 <= end ? b.u16(offset) : std::nullopt;
      if (low && *low >= 0xDC00 && *low < 0xE000) {
        // 0xD83D followed by 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A high surrogate
        // without its partner is passed on as it stands.
        c = 0x10000 + ((c - 0xD800) << 10) + (*low - 0xDC00);
        offset += 2;
      }
    }
    text += utf8::encode(c);
  }
}

// Rounds up to a multiple of four: 41 becomes 44, 44 stays.
std::uint64_t aligned(std::uint64_t offset) { return (offset + 3) & ~std::uint64_t{3}; }

Expected<Block> read_block(const Bytes& b, std::uint64_t offset, std::uint64_t limit) {
  const auto length = b.u16(offset), value_length = b.u16(offset + 2), kind = b.u16(offset + 4);
  // A length under 6 would not cover the three fields just read. Refusing it, zero included, also
  // guarantees that read_children moves forward with each block.
  if (!length || !value_length || !kind || *length < 6 || offset + *length > limit) return fail(DAMAGED);
  Block block;
  block.end = offset + *length;
  std::uint64_t after_key = offset + 6;
  auto key = utf16z(b, after_key, block.end);
  if (!key) return fail(DAMAGED);
  block.key = std::move(*key);
  block.value = aligned(after_key);
  // Text values count UTF-16 units, binary ones bytes.
  block.value_bytes = *kind == 1 ? *value_length * 2ull : *value_length;
  if (block.value + block.value_bytes > block.end) return fail(DAMAGED);
  // Rounding may put this up to three bytes past `end`; read_children then finds no room for a
  // block and returns an empty list.
  block.children = aligned(block.value + block.value_bytes);
  return block;
}

// The blocks from `offset` up to `limit`.
Expected<std::vector<Block>> read_children(const Bytes& b, std::uint64_t offset, std::uint64_t limit) {
  std::vector<Block> blocks;
  // A remainder of fewer than six bytes cannot hold a block's fixed fields and is skipped without
  // an error.
  while (offset + 6 <= limit) {
    auto block = read_block(b, offset, limit);
    if (!block) return pass_up(block);
    offset = aligned(block->end);
    blocks.push_back(std::move(*block));
  }
  return blocks;
}

// The texts of the first table of StringFileInfo.
Expected<void> read_texts(const Bytes& b, const Block& root, VersionInformation& information) {
  auto tables = read_children(b, root.children, root.end);
  if (!tables) return pass_up(tables);
  for (const Block& table : *tables) {
    if (table.key != "StringFileInfo") continue;
    auto languages = read_children(b, table.children, table.end);
    if (!languages) return pass_up(languages);
    if (languages->empty()) return {};
    auto strings = read_children(b, languages->front().children, languages->front().end);
    if (!strings) return pass_up(strings);
    for (const Block& string : *strings) {
      std::string text;
      if (string.value_bytes > 0) {
        std::uint64_t at = string.value;
        auto value = utf16z(b, at, string.value + std::max<std::uint64_t>(string.value_bytes, 2));
        if (!value) return fail(DAMAGED);
        text = std::move(*value);
      }
      // When a key occurs twice, emplace keeps the first value.
      information.texts.emplace(string.key, std::move(text));
    }
    return {};
  }
  return {};
}

}  // namespace

Expected<VersionInformation> read_version_information(std::span<const std::uint8_t> program) {
  const Bytes b(program);
  auto image = read_image(b);
  if (!image) return pass_up(image);
  auto found = version_resource(*image, b);
  if (!found) return pass_up(found);
  if (!*found) return fail("has no version information");
  const Span span = **found;
  auto root = read_block(b, span.offset, span.offset + span.size);
  if (!root) return pass_up(root);
  // The 52 bytes demanded here cover the fields read below at offsets 8 and 12.
  if (root->key != "VS_VERSION_INFO" || root->value_bytes < 52 || b.u32(root->value) != FIXED_FILE_INFO_SIGNATURE) {
    return fail(DAMAGED);
  }
  VersionInformation information;
  const auto ms = b.u32(root->value + 8), ls = b.u32(root->value + 12);
  if (!ms || !ls) return fail(DAMAGED);
  // Each 32-bit word packs two numbers, upper half first: 0x00010002 and 0x00030004 give 1, 2, 3,
  // 4.
  information.file_version = {static_cast<std::uint16_t>(*ms >> 16), static_cast<std::uint16_t>(*ms & 0xFFFF),
                              static_cast<std::uint16_t>(*ls >> 16), static_cast<std::uint16_t>(*ls & 0xFFFF)};
  if (auto texts = read_texts(b, *root, information); !texts) return pass_up(texts);
  return information;
}

}  // namespace vesprin::release_check
