# The Windows build of the test suite (tests/CMakeLists.txt): the test
# programs run under Wine by tools/run-windows-tests.sh (ctest runs each
# through the emulator script made below). Every test file of the suite is
# built here but those named below, each group with its reason: only what a
# Windows process can do on its own runs here, the rest in the Linux build.

# Test files left out of the Windows build, relative to tests/.
set(VESPRIN_WINDOWS_EXCLUDED
  # The local servers, the stand-ins and the Xvfb display: POSIX processes
  # and sockets, Debian's cpp-httplib (a Linux shared library) and OpenSSL;
  # the Linux stand-ins cannot stand in for Windows programs, and Wine has
  # no X server of its own to drive. The minisign key pairs and the captured
  # tool runs run the Linux minisign and openssl tools.
  support/loopback.cpp
  support/connect_proxy.cpp
  support/https_server.cpp
  support/scripted_server.cpp
  support/captured_run.cpp
  support/minisign_key.cpp
  support/standin.cpp
  support/standin.cmake
  support/program.cpp
  support/xvfb.cpp
  support/launcher_window.cpp
  # Limits its memory with setrlimit.
  json/reader_test.cpp
  # Start Linux stand-ins for cmd.exe, tasklist.exe, powershell.exe and
  # msiexec.exe; under Wine the platform tests start Wine's real cmd.exe and
  # tasklist.exe instead.
  game/launch_test.cpp
  game/running_game_test.cpp
  app/play_action_test.cpp
  app/screen_play_test.cpp
  updater/release/install_test.cpp
  # A Linux launcher in Xvfb with HTTPS servers, and the programs they
  # start; the Windows launcher's window, JUGAR and update path are driven
  # from Linux through Wine instead (tests/wine, with the Windows programs of
  # wine/windows_e2e.cmake).
  main/play_e2e_test.cpp
  main/window_e2e_test.cpp
  main/launcher_offline.cmake
  main/shell_probe.cmake
  updater/release/e2e_install_test.cpp
  updater/release/e2e_update_check_test.cpp
  updater/release/e2e.cmake
  # Local HTTPS servers (OpenSSL, cpp-httplib) and POSIX sockets; the
  # Windows client meets such servers in tests/wine.
  updater/http/client_test.cpp
  updater/release/download_test.cpp
  updater/release/update_check_test.cpp
  updater/release/update_flow_test.cpp
  updater/release/hostile_server_test.cpp
  app/update_flow_screen_test.cpp
  # Runs the Linux minisign tool.
  updater/signing/verify_test.cpp
  updater/signing/update_keys_test.cpp
  # POSIX processes, modes, descriptors, sockets and memory mappings; their
  # Windows counterparts are platform/win32/.
  platform/process_test.cpp
  platform/temp_file_test.cpp
  platform/single_instance_test.cpp
  platform/growing_buffer_test.cpp
  platform/posix_system_test.cpp)
foreach(excluded IN LISTS VESPRIN_WINDOWS_EXCLUDED)
  if(NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${excluded}")
    message(FATAL_ERROR "tests/windows.cmake leaves out ${excluded}, which does not exist")
  endif()
endforeach()

# Single tests of the programs that look at Linux-only things, left out by
# name: both compare with /proc/self/exe (the Windows executable path is
# checked by platform/win32/ against GetModuleFileNameW).
set(VESPRIN_WINDOWS_EXCLUDED_TESTS_game
  GameRootTest.DefaultSearchAsksThePlatform
  GameRootTest.ResolvesBesideTheRunningProgramByDefault)

# Wine with the build tree's own prefix, quiet; see run-windows-tests.sh.
set(VESPRIN_WINE_RUN "${PROJECT_BINARY_DIR}/wine-run")
configure_file("${PROJECT_SOURCE_DIR}/cmake/wine-run.sh.in" "${VESPRIN_WINE_RUN}" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${VESPRIN_WINE_RUN}")
# Tests are listed when ctest starts, not at build time: the build needs no
# Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
