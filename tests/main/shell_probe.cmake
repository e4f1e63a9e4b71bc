# A program on the GUI shell alone whose application counts its frames, for
# the end-to-end test of the reactive frame loop (shell_probe/main.cpp).
add_executable(vesprin_test_shell_probe "${CMAKE_CURRENT_LIST_DIR}/shell_probe/main.cpp")
target_link_libraries(vesprin_test_shell_probe PRIVATE vesprin_gui)
add_dependencies(vesprin_tests_main vesprin_test_shell_probe)
target_compile_definitions(vesprin_tests_main PRIVATE
  VESPRIN_SHELL_PROBE_BINARY="$<TARGET_FILE:vesprin_test_shell_probe>")
