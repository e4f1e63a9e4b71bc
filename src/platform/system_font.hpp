// The system's proportional user-interface font, for the GUI shell to
// rasterise: fontconfig's "sans-serif" on Linux, Segoe UI from the system
// fonts folder on Windows.
#pragma once
#include <filesystem>
#include <optional>

namespace vesprin::platform {

// A TrueType or OpenType font file (the first face of the file is the one
// meant), or nothing when the system offers none.
[[nodiscard]] std::optional<std::filesystem::path> ui_font_file();

}  // namespace vesprin::platform
