# The built program's version information and manifest, read back
# (win32/program_resources_test.cpp).
add_dependencies(vesprin_tests_main vesprin-launcher)
target_compile_definitions(vesprin_tests_main PRIVATE
  VESPRIN_LAUNCHER_BINARY="$<TARGET_FILE:vesprin-launcher>"
  VESPRIN_PROGRAM_VERSION="${VESPRIN_VERSION}")
target_link_libraries(vesprin_tests_main PRIVATE version)
