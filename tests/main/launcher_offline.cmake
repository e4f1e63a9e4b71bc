# The offline launcher variant (src/CMakeLists.txt) for the window tests.
add_dependencies(vesprin_tests_main vesprin-launcher-offline)
target_compile_definitions(vesprin_tests_main PRIVATE
  VESPRIN_OFFLINE_LAUNCHER_BINARY="$<TARGET_FILE:vesprin-launcher-offline>")
# The built-in font as the build cut it (assets/CMakeLists.txt), which the
# window tests compare the drawn labels with.
add_dependencies(vesprin_tests_main vesprin_ui_font)
target_compile_definitions(vesprin_tests_main PRIVATE
  VESPRIN_BUILTIN_FONT_FILE="${PROJECT_BINARY_DIR}/assets/ui_font.ttf")
