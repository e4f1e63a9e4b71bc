# The Windows launcher's window under Wine, checked from Linux with the
# support library's Xvfb helpers. Not part of the ctest run of this build:
# tools/run-windows-tests.sh builds and runs it against the cross build.
add_executable(vesprin_wine_window_test EXCLUDE_FROM_ALL "${CMAKE_CURRENT_LIST_DIR}/launcher_window_test.cpp")
target_link_libraries(vesprin_wine_window_test PRIVATE vesprin_test_support GTest::gtest_main)
