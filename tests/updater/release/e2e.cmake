# The end-to-end variant of the launcher: the real entry point and core,
# linked with build-time constants that point the update flow at a local
# HTTPS server on 127.0.0.1 and a fixed port, trusted through a CA of its
# own, and that check installers against a minisign key pair of its own.
# The CA, the server certificate and the key pair are made here, once, in
# the build folder.
#
# Tests that use the variant see, as compile definitions:
#   VESPRIN_E2E_LAUNCHER  the variant's executable
#   VESPRIN_E2E_PORT      the port its update endpoint names
#   VESPRIN_E2E_DIR       ca.pem, server.pem, server.key (for the local
#                         server), update.pub, update.sec (the minisign pair;
#                         sign with tools/vesprin-release, whose trusted
#                         comment names the release as the launcher requires)
# and must be in a test suite whose name begins with "E2e": those tests share
# the port and never run at the same time (RESOURCE_LOCK).

# The fixed ports of the end-to-end tests lie below Linux's ephemeral range
# (32768-60999): a port in it may be held, or left in TIME_WAIT, by any
# client connection of a test running beside them, and then cannot be bound.
set(VESPRIN_E2E_PORT 27815 CACHE STRING
    "Port on 127.0.0.1 reserved for the end-to-end update tests")
set(VESPRIN_E2E_DIR "${CMAKE_CURRENT_BINARY_DIR}/updater-e2e")
file(MAKE_DIRECTORY "${VESPRIN_E2E_DIR}")

include("${PROJECT_SOURCE_DIR}/tests/support/test_pki.cmake")
if(NOT EXISTS "${VESPRIN_E2E_DIR}/server.pem")
  vesprin_test_ca("${VESPRIN_E2E_DIR}" ca "Vesprin End-to-End Test CA")
  vesprin_test_server_certificate("${VESPRIN_E2E_DIR}" server ca "IP:127.0.0.1")
endif()
vesprin_test_minisign_key("${VESPRIN_E2E_DIR}" VESPRIN_E2E_PUBLIC_KEY)

vesprin_launcher(vesprin-launcher-e2e
  UPDATE_HOST "127.0.0.1:${VESPRIN_E2E_PORT}"
  UPDATE_PUBLIC_KEY "${VESPRIN_E2E_PUBLIC_KEY}"
  EXTRA_CA_FILE "${VESPRIN_E2E_DIR}/ca.pem")

# The release tool publishes with the checker of this build.
add_dependencies(vesprin_tests_updater_release vesprin-launcher-e2e vesprin-release-check)
target_compile_definitions(vesprin_tests_updater_release PRIVATE
  VESPRIN_RELEASE_CHECK="$<TARGET_FILE:vesprin-release-check>"
  VESPRIN_E2E_LAUNCHER="$<TARGET_FILE:vesprin-launcher-e2e>"
  VESPRIN_E2E_PORT=${VESPRIN_E2E_PORT}
  VESPRIN_E2E_DIR="${VESPRIN_E2E_DIR}")

# The tests are known only after the build; this script, run by ctest after
# the discovered list is loaded, gives the E2e ones their shared lock.
set(e2e_locks "${CMAKE_CURRENT_BINARY_DIR}/updater_e2e_locks.cmake")
file(WRITE "${e2e_locks}" [=[
foreach(test_name IN LISTS vesprin_tests_updater_release_TESTS)
  if(test_name MATCHES "^E2e")
    set_tests_properties("${test_name}" PROPERTIES RESOURCE_LOCK vesprin_e2e_port)
  endif()
endforeach()
]=])
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${e2e_locks}")
