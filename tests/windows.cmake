# The test programs of the Windows build, run under Wine by
# tools/run-windows-tests.sh (ctest runs each test through the emulator
# script made below). Only what a Windows process can do on its own is
# built here; the rest of the suite runs in the Linux build only.
#
# Left out, and why:
#   support/https_server, support/standin, support/xvfb: POSIX processes and
#     sockets, Debian's cpp-httplib (a Linux shared library) and OpenSSL;
#     the Linux stand-ins cannot stand in for Windows programs, and Wine has
#     no X server of its own to drive.
#   json/reader_test: limits its memory with setrlimit.
#   game/launch_test, game/running_game_test, app/play_action_test,
#   updater/release/install_test: start Linux stand-ins for cmd.exe, tasklist.exe,
#     powershell.exe and msiexec.exe; under Wine the platform tests start
#     Wine's real cmd.exe and tasklist.exe instead.
#   main/play_e2e_test, main/window_e2e_test, updater/release/e2e_*_test: a Linux
#     launcher in Xvfb with HTTPS servers; the Windows launcher's window,
#     JUGAR and update path are driven from Linux through Wine instead
#     (tests/wine, with the Windows programs of wine/windows_e2e.cmake).
#   updater/http/client_test, updater/release/download_test,
#   updater/release/update_check_test, updater/release/update_flow_test:
#     local HTTPS servers (OpenSSL, cpp-httplib) and POSIX sockets; the
#     Windows client meets such servers in tests/wine.
#   updater/signing/verify_test, release_check/release_tool_test: run the
#     Linux minisign tool and the release script.
#   platform/process_test, platform/temp_file_test,
#     platform/single_instance_test: POSIX processes, modes, descriptors and
#     sockets; their Windows counterparts are platform/win32/.
include(GoogleTest)

# Wine with the build tree's own prefix, quiet; see run-windows-tests.sh.
set(VESPRIN_WINE_RUN "${PROJECT_BINARY_DIR}/wine-run")
configure_file("${PROJECT_SOURCE_DIR}/cmake/wine-run.sh.in" "${VESPRIN_WINE_RUN}" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${VESPRIN_WINE_RUN}")

add_library(vesprin_test_support STATIC
  support/empty.cpp support/files.cpp support/win32/temp_dir.cpp support/area_average.cpp support/update_events.cpp
  support/installer_bytes.cpp)
target_include_directories(vesprin_test_support PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
target_compile_definitions(vesprin_test_support PUBLIC
  VESPRIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VESPRIN_BINARY_DIR="${PROJECT_BINARY_DIR}"
  VESPRIN_LAUNCHER_BINARY="$<TARGET_FILE:vesprin-launcher>")
target_link_libraries(vesprin_test_support PUBLIC
  vesprin_app vesprin_assets vesprin_title_pictures GTest::gtest GTest::gmock Threads::Threads)

set(VESPRIN_WINDOWS_TESTS_base utf8_test.cpp)
set(VESPRIN_WINDOWS_TESTS_json decode_test.cpp)
set(VESPRIN_WINDOWS_TESTS_game game_root_test.cpp versions_test.cpp)
set(VESPRIN_WINDOWS_TESTS_gui assets_test.cpp fonts_test.cpp frame_test.cpp)
set(VESPRIN_WINDOWS_TESTS_app screen_test.cpp status_text_test.cpp title_picture_test.cpp)
set(VESPRIN_WINDOWS_TESTS_updater
  signing/base64_test.cpp release/manifests_test.cpp signing/minisign_test.cpp release/rfc3339_test.cpp
  release/semver_test.cpp)
# The built program's version information and manifest, read back.
set(VESPRIN_WINDOWS_TESTS_main win32/program_resources_test.cpp)
# Single tests of those programs that look at Linux-only things, left out by
# name: both compare with /proc/self/exe (the Windows executable path is
# checked by platform/win32/ against GetModuleFileNameW).
set(VESPRIN_WINDOWS_EXCLUDED_game
  GameRootTest.DefaultSearchAsksThePlatform
  GameRootTest.ResolvesBesideTheRunningProgramByDefault)
# The platform services' own Windows tests live in platform/win32/.
file(GLOB windows_platform_tests CONFIGURE_DEPENDS
     RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}/platform" platform/win32/*.cpp)
set(VESPRIN_WINDOWS_TESTS_platform windows_command_line_test.cpp system_proxy_test.cpp ${windows_platform_tests})

foreach(dir base platform json game updater gui app main)
  list(TRANSFORM VESPRIN_WINDOWS_TESTS_${dir} PREPEND "${dir}/" OUTPUT_VARIABLE test_sources)
  add_executable(vesprin_tests_${dir} ${test_sources})
  target_link_libraries(vesprin_tests_${dir} PRIVATE vesprin_test_support vesprin_build_config GTest::gtest_main)
  add_dependencies(vesprin_tests_${dir} vesprin-launcher)
  set(filter "")
  if(VESPRIN_WINDOWS_EXCLUDED_${dir})
    list(JOIN VESPRIN_WINDOWS_EXCLUDED_${dir} ":" excluded)
    set(filter TEST_FILTER "-${excluded}")
  endif()
  # Listed when ctest starts, not at build time: the build needs no Wine.
  gtest_discover_tests(vesprin_tests_${dir}
    ${filter}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS ${dir})
endforeach()
target_compile_definitions(vesprin_tests_main PRIVATE VESPRIN_PROGRAM_VERSION="${VESPRIN_VERSION}")
target_link_libraries(vesprin_tests_main PRIVATE version)

# The Windows programs and test material of the end-to-end tests that
# tools/run-windows-tests.sh runs from Linux under Wine (tests/wine).
include(wine/windows_e2e.cmake)
