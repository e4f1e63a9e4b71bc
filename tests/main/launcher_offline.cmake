# The offline launcher variant (src/CMakeLists.txt) for the window tests.
add_dependencies(vesprin_tests_main vesprin-launcher-offline)
target_compile_definitions(vesprin_tests_main PRIVATE
  VESPRIN_OFFLINE_LAUNCHER_BINARY="$<TARGET_FILE:vesprin-launcher-offline>")
