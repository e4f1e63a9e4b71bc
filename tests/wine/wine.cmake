# The Windows launcher under Wine, driven from Linux with the support
# library's Xvfb helpers and local servers: its window, JUGAR, and the
# update path over Schannel, and the installers' install, update and
# uninstall cycles (tests/wine/windows_e2e.cmake makes the Windows side).
# Not part of the ctest run of this build: tools/run-windows-tests.sh builds
# and runs it against the cross build, one test at a time (they share the
# Wine prefix and the update server's port).
add_executable(vesprin_wine_tests EXCLUDE_FROM_ALL
  "${CMAKE_CURRENT_LIST_DIR}/launcher_start_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/installer_cycle_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/launcher_window_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/play_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/update_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/wine_session.cpp")
target_link_libraries(vesprin_wine_tests PRIVATE
  vesprin_updater_release vesprin_test_support_updater vesprin_test_support_e2e vesprin_test_support_gui
  GTest::gtest_main)
# The built-in font as the build cut it, which the window test compares the
# drawn label with.
add_dependencies(vesprin_wine_tests vesprin_ui_font)
target_compile_definitions(vesprin_wine_tests PRIVATE
  VESPRIN_BUILTIN_FONT_FILE="${PROJECT_BINARY_DIR}/assets/ui_font.ttf")
# The installers' cycles publish with the release tool and its checker.
add_dependencies(vesprin_wine_tests vesprin-release-check)
target_compile_definitions(vesprin_wine_tests PRIVATE VESPRIN_RELEASE_CHECK="$<TARGET_FILE:vesprin-release-check>")
