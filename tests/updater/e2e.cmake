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
#                         sign with `minisign -S -s update.sec -m FILE`)
# and must be in a test suite whose name begins with "E2e": those tests share
# the port and never run at the same time (RESOURCE_LOCK).

set(VESPRIN_E2E_PORT 47815 CACHE STRING
    "Port on 127.0.0.1 reserved for the end-to-end update tests")
set(VESPRIN_E2E_DIR "${CMAKE_CURRENT_BINARY_DIR}/updater-e2e")
file(MAKE_DIRECTORY "${VESPRIN_E2E_DIR}")

find_program(VESPRIN_OPENSSL_TOOL openssl REQUIRED)
find_program(VESPRIN_MINISIGN_TOOL minisign REQUIRED)

function(vesprin_e2e_run)
  execute_process(COMMAND ${ARGN}
    WORKING_DIRECTORY "${VESPRIN_E2E_DIR}"
    INPUT_FILE /dev/null
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "end-to-end setup failed: ${ARGN}\n${output}")
  endif()
endfunction()

if(NOT EXISTS "${VESPRIN_E2E_DIR}/server.pem")
  file(WRITE "${VESPRIN_E2E_DIR}/server.ext"
    "basicConstraints=critical,CA:FALSE\n"
    "keyUsage=critical,digitalSignature\n"
    "extendedKeyUsage=serverAuth\n"
    "subjectAltName=IP:127.0.0.1\n")
  vesprin_e2e_run(${VESPRIN_OPENSSL_TOOL} req -x509 -newkey ec
    -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem -days 3650
    -subj "/CN=Vesprin End-to-End Test CA"
    -addext "basicConstraints=critical,CA:TRUE"
    -addext "keyUsage=critical,keyCertSign,cRLSign")
  vesprin_e2e_run(${VESPRIN_OPENSSL_TOOL} req -newkey ec
    -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr
    -subj "/CN=127.0.0.1")
  vesprin_e2e_run(${VESPRIN_OPENSSL_TOOL} x509 -req -in server.csr -CA ca.pem -CAkey ca.key
    -CAcreateserial -days 3650 -extfile server.ext -out server.pem)
endif()

if(NOT EXISTS "${VESPRIN_E2E_DIR}/update.pub")
  vesprin_e2e_run(${VESPRIN_MINISIGN_TOOL} -G -W -p update.pub -s update.sec)
endif()
execute_process(COMMAND ${VESPRIN_OPENSSL_TOOL} base64 -A -in "${VESPRIN_E2E_DIR}/update.pub"
  RESULT_VARIABLE key_result
  OUTPUT_VARIABLE VESPRIN_E2E_PUBLIC_KEY
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT key_result EQUAL 0)
  message(FATAL_ERROR "end-to-end setup: cannot encode ${VESPRIN_E2E_DIR}/update.pub")
endif()

vesprin_launcher_variant(vesprin-launcher-e2e
  UPDATE_HOST "127.0.0.1:${VESPRIN_E2E_PORT}"
  UPDATE_PUBLIC_KEY "${VESPRIN_E2E_PUBLIC_KEY}"
  EXTRA_CA_FILE "${VESPRIN_E2E_DIR}/ca.pem")

add_dependencies(vesprin_tests_updater vesprin-launcher-e2e)
target_compile_definitions(vesprin_tests_updater PRIVATE
  VESPRIN_E2E_LAUNCHER="$<TARGET_FILE:vesprin-launcher-e2e>"
  VESPRIN_E2E_PORT=${VESPRIN_E2E_PORT}
  VESPRIN_E2E_DIR="${VESPRIN_E2E_DIR}")

# The tests are known only after the build; this script, run by ctest after
# the discovered list is loaded, gives the E2e ones their shared lock.
set(e2e_locks "${CMAKE_CURRENT_BINARY_DIR}/updater_e2e_locks.cmake")
file(WRITE "${e2e_locks}" [=[
foreach(test_name IN LISTS vesprin_tests_updater_TESTS)
  if(test_name MATCHES "^E2e")
    set_tests_properties("${test_name}" PROPERTIES RESOURCE_LOCK vesprin_e2e_port)
  endif()
endforeach()
]=])
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${e2e_locks}")
