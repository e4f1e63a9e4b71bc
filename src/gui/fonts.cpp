#include "gui/fonts.hpp"

#include <stb_truetype.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "base/file.hpp"
#include "gui/imgui_compat.hpp"
#include "platform/system_font.hpp"
#include "vesprin/ui_font.hpp"

namespace vesprin::gui {
namespace {

// In every size whatever the texts: the blank Dear ImGui measures tabs by,
// and the "?" it draws for a character the font lacks when it has no U+FFFD.
// U+FFFD itself comes only with a character that needs it: Dear ImGui's
// lookup tables reach up to the highest character of a font.
constexpr char32_t BASE_CHARACTERS[] = {U' ', U'?'};
constexpr char32_t REPLACEMENT = U'\uFFFD';

// From this size on, text is rasterised without horizontal oversampling.
constexpr float LARGE_TEXT_POINTS = 20.0f;

std::uint32_t big_endian_u32(const std::string& data, std::size_t at) {
  const auto byte = [&](std::size_t i) { return std::uint32_t{static_cast<unsigned char>(data[at + i])}; };
  return (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
}

// Dear ImGui asserts on a file its rasteriser cannot read, and stb_truetype
// trusts a collection's table of faces, so only TrueType, OpenType-CFF and
// collection files whose table holds face `index` are let through.
bool looks_like_outline_font(const std::string& data, int index) {
  if (data.size() < 12 || data.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
  const std::uint32_t tag = big_endian_u32(data, 0);
  if (tag == 0x74746366u /* ttcf */) {
    const std::uint32_t faces = big_endian_u32(data, 8);
    return index >= 0 && static_cast<std::uint32_t>(index) < faces && faces <= (data.size() - 12) / 4;
  }
  return index == 0 && (tag == 0x00010000u || tag == 0x74727565u /* true */ || tag == 0x4F54544Fu /* OTTO */);
}

// One face a glyph can come from: a font file of the system, read only
// while the atlas is being built; the font built into the program, read
// where it lies; or Dear ImGui's bitmap font, the last resort.
struct Face {
  FontSet::Source source = FontSet::Source::toolkit;
  std::optional<platform::FontFace> where;  // the system's file
  std::string data;                         // its bytes while loaded
  stbtt_fontinfo info{};
  bool loaded = false;
  bool gone = false;  // the file could not be read again: no longer used

  static Face system(platform::FontFace file) {
    Face face;
    face.source = FontSet::Source::system;
    face.where = std::move(file);
    return face;
  }
  static Face built_in() {
    Face face;
    face.source = FontSet::Source::built_in;
    return face;
  }
  static Face toolkit() { return Face{}; }

  [[nodiscard]] bool toolkit_font() const { return source == FontSet::Source::toolkit; }

  // The font file's bytes: the system's file as read, or the built-in copy.
  [[nodiscard]] std::string_view bytes() const {
    if (source == FontSet::Source::built_in) {
      return {reinterpret_cast<const char*>(assets::BUILTIN_UI_FONT_TTF.data()), assets::BUILTIN_UI_FONT_TTF.size()};
    }
    return data;
  }

  // Reads the file (a system font's) and checks that the rasteriser can
  // read the face.
  bool load() {
    if (loaded || toolkit_font()) return true;
    const int index = where ? where->index : 0;
    if (source == FontSet::Source::system) {
      auto read = read_file(where->file);
      if (!read || !looks_like_outline_font(*read, index)) return false;
      data = std::move(*read);
    }
    const auto* font = reinterpret_cast<const unsigned char*>(bytes().data());
    const int offset = stbtt_GetFontOffsetForIndex(font, index);
    if (offset < 0 || stbtt_InitFont(&info, font, offset) == 0) {
      release();
      return false;
    }
    loaded = true;
    return true;
  }

  void release() {
    std::string().swap(data);
    info = stbtt_fontinfo{};
    loaded = false;
  }

  // Whether the face draws `c`; a font file's face must be loaded.
  [[nodiscard]] bool has(char32_t c) const {
    if (toolkit_font()) return c >= 0x20 && c <= 0xFF;  // Dear ImGui's ProggyClean
    return loaded && !gone && stbtt_FindGlyphIndex(&info, static_cast<int>(c)) != 0;
  }
};

// The face that stands in for a main face that cannot serve: the built-in
// font for the system's, Dear ImGui's for the built-in one.
Face next_main_face(const Face& face) {
  return face.source == FontSet::Source::system ? Face::built_in() : Face::toolkit();
}

// Dear ImGui's glyph ranges for `characters` (sorted): pairs of first and
// last code point, ended by 0.
std::vector<ImWchar> glyph_ranges(const std::vector<char32_t>& characters) {
  std::vector<ImWchar> ranges;
  for (std::size_t i = 0; i < characters.size();) {
    std::size_t j = i;
    while (j + 1 < characters.size() && characters[j + 1] == characters[j] + 1) ++j;
    ranges.push_back(static_cast<ImWchar>(characters[i]));
    ranges.push_back(static_cast<ImWchar>(characters[j]));
    i = j + 1;
  }
  ranges.push_back(0);
  return ranges;
}

}  // namespace

struct FontSet::Faces {
  std::vector<Face> list;  // the main font first, then fallbacks in the order they were found

  void release_all() {
    for (Face& face : list) face.release();
  }
};

FontSet::FontSet(float scale, std::vector<float> points)
    : scale_(scale),
      points_(std::move(points)),
      faces_(std::make_unique<Faces>()),
      wanted_(points_.size()),
      owner_(CODE_POINTS, UNRESOLVED),
      fonts_(points_.size(), nullptr) {
  // The system's font when it has one that the rasteriser reads, else the
  // built-in one; kept loaded for the first build.
  Face main = Face::built_in();
  if (const auto path = platform::ui_font_file()) {
    if (Face system = Face::system(platform::FontFace{*path, 0}); system.load()) main = std::move(system);
  }
  if (!main.load()) main = Face::toolkit();
  faces_->list.push_back(std::move(main));
  for (std::size_t i = 0; i < points_.size(); ++i) {
    for (const char32_t c : BASE_CHARACTERS) want(i, c);
  }
}

std::optional<std::size_t> FontSet::size_index(float points) const {
  const auto found = std::find(points_.begin(), points_.end(), points);
  if (found == points_.end()) return std::nullopt;
  return static_cast<std::size_t>(found - points_.begin());
}

void FontSet::want(std::size_t size, char32_t c) {
  Wanted& wanted = wanted_[size];
  if (wanted.set.test(c)) return;
  wanted.set.set(c);
  wanted.list.push_back(c);
  if (owner_[c] == NO_FONT) {
    // No font has it: it is drawn as the replacement glyph.
    want(size, REPLACEMENT);
  } else {
    needs_build_ = true;
  }
}

FontSet::~FontSet() = default;

void FontSet::use_text(float points, std::string_view text) {
  const auto size = size_index(points);
  if (!size) return;
  while (!text.empty()) {
    const auto [c, bytes] = imgui_compat::read_character(text);
    text.remove_prefix(std::min(bytes, text.size()));
    // Control characters draw nothing; Dear ImGui lays out line breaks.
    if (c >= 0x20 && c < CODE_POINTS) want(*size, c);
  }
}

// Loads the faces in use and finds, for every character asked for and not
// yet placed, the face that draws it: the main font, a fallback font found
// before, or one the system names now.
void FontSet::resolve_characters() {
  std::vector<Face>& faces = faces_->list;
  while (!faces[0].load()) {
    // The main font's file has gone since it was found: the built-in font
    // takes its place from now on.
    faces[0] = next_main_face(faces[0]);
    for (auto& owner : owner_) {
      if (owner == 0) owner = UNRESOLVED;
    }
  }
  for (std::size_t i = 1; i < faces.size(); ++i) {
    if (faces[i].gone || faces[i].load()) continue;
    faces[i].gone = true;  // its characters look for another face below
    for (auto& owner : owner_) {
      if (owner == i) owner = UNRESOLVED;
    }
  }

  std::vector<char32_t> pending;
  for (const Wanted& wanted : wanted_) {
    for (const char32_t c : wanted.list) {
      if (owner_[c] == UNRESOLVED && std::find(pending.begin(), pending.end(), c) == pending.end()) {
        pending.push_back(c);
      }
    }
  }
  const auto assign = [&](std::size_t face) {
    const auto placed = std::partition(pending.begin(), pending.end(), [&](char32_t c) { return !faces[face].has(c); });
    for (auto it = placed; it != pending.end(); ++it) owner_[*it] = static_cast<std::uint8_t>(face);
    const bool any = placed != pending.end();
    pending.erase(placed, pending.end());
    return any;
  };

  for (std::size_t i = 0; i < faces.size() && !pending.empty(); ++i) {
    if (!faces[i].gone) assign(i);
  }
  if (!pending.empty()) {
    for (const platform::FontFace& where : platform::fallback_fonts(pending)) {
      if (pending.empty() || faces.size() >= NO_FONT) break;
      const bool known = std::any_of(faces.begin(), faces.end(), [&](const Face& f) { return f.where == where; });
      if (known) continue;
      Face face = Face::system(where);
      if (!face.load()) continue;
      faces.push_back(std::move(face));
      if (!assign(faces.size() - 1)) faces.pop_back();  // it draws none of them
    }
  }
  for (const char32_t c : pending) owner_[c] = NO_FONT;
  if (pending.empty()) return;
  // The sizes that draw those get the replacement glyph, placed in turn.
  for (std::size_t size = 0; size < wanted_.size(); ++size) {
    const auto& list = wanted_[size].list;
    if (std::any_of(list.begin(), list.end(), [&](char32_t c) { return owner_[c] == NO_FONT; })) {
      want(size, REPLACEMENT);
    }
  }
  if (owner_[REPLACEMENT] == UNRESOLVED) resolve_characters();
}

bool FontSet::build_from_faces(ImFontAtlas& atlas, bool with_fallbacks) {
  const std::vector<Face>& faces = faces_->list;
  const std::size_t face_count = with_fallbacks ? faces.size() : 1;
  // Every range array is made before any font is added: the atlas keeps
  // pointers to them until it is built.
  std::vector<std::vector<std::vector<ImWchar>>> ranges(points_.size());
  for (std::size_t size = 0; size < points_.size(); ++size) {
    std::vector<std::vector<char32_t>> by_face(face_count);
    for (const char32_t c : wanted_[size].list) {
      if (owner_[c] < face_count) by_face[owner_[c]].push_back(c);
    }
    for (auto& characters : by_face) {
      std::sort(characters.begin(), characters.end());
      ranges[size].push_back(glyph_ranges(characters));
    }
  }

  atlas.Clear();
  atlas.Flags |= ImFontAtlasFlags_NoMouseCursors;  // Dear ImGui draws no cursor of its own here
  for (std::size_t size = 0; size < points_.size(); ++size) {
    fonts_[size] = nullptr;
    for (std::size_t f = 0; f < face_count; ++f) {
      const std::vector<ImWchar>& glyphs = ranges[size][f];
      // A fallback that draws nothing at this size is left out.
      if (f > 0 && (glyphs.size() == 1 || !faces[f].loaded)) continue;
      ImFontConfig config;
      config.SizePixels = points_[size] * scale_;
      config.GlyphRanges = glyphs.data();
      config.MergeMode = f > 0;
      ImFont* font = nullptr;
      if (faces[f].toolkit_font()) {
        font = atlas.AddFontDefault(&config);
      } else {
        config.FontNo = faces[f].where ? faces[f].where->index : 0;
        // Small text needs the finer horizontal steps of oversampling to
        // sit well at fractional positions; the large sizes do not, and
        // taking them at 1 roughly halves their share of the atlas.
        config.OversampleH = points_[size] >= LARGE_TEXT_POINTS ? 1 : 2;
        // Every size reads the one copy of the file.
        font = imgui_compat::add_font_in_place(atlas, faces[f].bytes(), config);
      }
      if (f == 0) fonts_[size] = font;
    }
  }
  const bool built = atlas.Build();
  // The atlas keeps its pixels, fonts and glyphs, but no pointer into the
  // font files, which are let go after the build.
  atlas.ClearInputData();
  return built;
}

bool FontSet::build(ImFontAtlas& atlas) {
  resolve_characters();
  bool built = build_from_faces(atlas, true);
  if (!built) {
    // A fallback font the rasteriser cannot read after all: its characters
    // are drawn as the replacement glyph from now on.
    for (auto& owner : owner_) {
      if (owner != UNRESOLVED && owner != NO_FONT && owner > 0) owner = NO_FONT;
    }
    faces_->list.resize(1);
    for (std::size_t size = 0; size < wanted_.size(); ++size) want(size, REPLACEMENT);
    if (owner_[REPLACEMENT] == UNRESOLVED) resolve_characters();
    built = build_from_faces(atlas, false);
  }
  while (!built && !faces_->list[0].toolkit_font()) {
    // The main font itself does not build: the next one takes its place.
    faces_->list[0] = next_main_face(faces_->list[0]);
    std::fill(owner_.begin(), owner_.end(), UNRESOLVED);
    resolve_characters();
    built = build_from_faces(atlas, false);
  }
  faces_->release_all();
  needs_build_ = false;
  if (!built) {
    atlas.Clear();
    std::fill(fonts_.begin(), fonts_.end(), nullptr);
  }
  return built;
}

ImFont* FontSet::at(float points) const {
  const auto size = size_index(points);
  return size ? fonts_[*size] : nullptr;
}

FontSet::Source FontSet::main_font() const { return faces_->list[0].source; }

std::vector<std::filesystem::path> FontSet::font_files() const {
  std::vector<std::filesystem::path> files;
  for (const Face& face : faces_->list) files.push_back(face.where ? face.where->file : std::filesystem::path());
  return files;
}

}  // namespace vesprin::gui
