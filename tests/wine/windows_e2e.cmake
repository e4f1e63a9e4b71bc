# The Windows side of the launcher's end-to-end tests under Wine (run from
# Linux by tests/wine, see tools/run-windows-tests.sh), made in the Windows
# build folder's wine-e2e/:
#
#   vesprin-launcher-wine-e2e.exe  the launcher with its update endpoint at
#       https://localhost:{VESPRIN_WINE_E2E_PORT}, its own minisign key and
#       its own test CA. The CA is trusted through VESPRIN_EXTRA_CA_FILE,
#       which libcurl's Schannel backend honours (its own chain check with
#       the file's certificates as the only roots); the host is a name, not
#       127.0.0.1, because that check matches host names only.
#   vesprin_wine_helper.exe  tests/wine/helper/main.cpp, with the same
#       build-time settings as that launcher.
#   ca.pem, ca.key           the test CA; ca.crl its revocation list (DER)
#   server.pem/.key          for localhost
#   other-host.pem/.key      for other-host.invalid only
#   revoked.pem/.key         for localhost, listed in ca.crl, which is
#                            published at http://127.0.0.1:{CRL port}/ca.crl
#   offline.pem/.key         for localhost, its list published at a port
#                            where nothing listens
#   stranger-ca.pem, stranger.pem/.key  another CA and its localhost server
#   update.pub, update.sec   the minisign key pair (no password)
#   e2e.txt                  key=value lines naming all of the above
# The certificates and keys are made once; the folder is the build's.

set(VESPRIN_WINE_E2E_PORT 47816 CACHE STRING "Port on 127.0.0.1 of the Wine end-to-end update server")
set(VESPRIN_WINE_E2E_CRL_PORT 47817 CACHE STRING "Port on 127.0.0.1 of the Wine end-to-end revocation list")
set(VESPRIN_WINE_E2E_OFFLINE_PORT 47818 CACHE STRING
    "Port on 127.0.0.1 named as a revocation list's address where nothing listens")
set(VESPRIN_WINE_E2E_DIR "${PROJECT_BINARY_DIR}/wine-e2e")
file(MAKE_DIRECTORY "${VESPRIN_WINE_E2E_DIR}")

find_program(VESPRIN_OPENSSL_TOOL openssl REQUIRED)
find_program(VESPRIN_MINISIGN_TOOL minisign REQUIRED)

function(vesprin_wine_e2e_run)
  execute_process(COMMAND ${ARGN}
    WORKING_DIRECTORY "${VESPRIN_WINE_E2E_DIR}"
    INPUT_FILE /dev/null
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Wine end-to-end setup failed: ${ARGN}\n${output}")
  endif()
endfunction()

# vesprin_wine_e2e_ca(<name> <subject>): <name>.pem and <name>.key.
function(vesprin_wine_e2e_ca name subject)
  vesprin_wine_e2e_run(${VESPRIN_OPENSSL_TOOL} req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes
    -keyout ${name}.key -out ${name}.pem -days 3650 -subj "/CN=${subject}"
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign")
endfunction()

# vesprin_wine_e2e_server(<name> <ca> <subjectAltName> [<crl url>])
function(vesprin_wine_e2e_server name ca alt_name)
  set(extensions "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                 "extendedKeyUsage=serverAuth\nsubjectAltName=${alt_name}\n")
  if(ARGC GREATER 3)
    list(APPEND extensions "crlDistributionPoints=URI:${ARGV3}\n")
  endif()
  file(WRITE "${VESPRIN_WINE_E2E_DIR}/${name}.ext" ${extensions})
  vesprin_wine_e2e_run(${VESPRIN_OPENSSL_TOOL} req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes
    -keyout ${name}.key -out ${name}.csr -subj "/CN=${name}")
  vesprin_wine_e2e_run(${VESPRIN_OPENSSL_TOOL} x509 -req -in ${name}.csr -CA ${ca}.pem -CAkey ${ca}.key
    -CAcreateserial -days 3650 -extfile ${name}.ext -out ${name}.pem)
endfunction()

set(crl_url "http://127.0.0.1:${VESPRIN_WINE_E2E_CRL_PORT}/ca.crl")
set(offline_url "http://127.0.0.1:${VESPRIN_WINE_E2E_OFFLINE_PORT}/ca.crl")
set(pki_stamp "${VESPRIN_WINE_E2E_DIR}/pki-${VESPRIN_WINE_E2E_CRL_PORT}-${VESPRIN_WINE_E2E_OFFLINE_PORT}.done")
if(NOT EXISTS "${pki_stamp}")
  vesprin_wine_e2e_ca(ca "Vesprin Wine Test CA")
  vesprin_wine_e2e_server(server ca "DNS:localhost")
  vesprin_wine_e2e_server(other-host ca "DNS:other-host.invalid")
  vesprin_wine_e2e_server(revoked ca "DNS:localhost" "${crl_url}")
  vesprin_wine_e2e_server(offline ca "DNS:localhost" "${offline_url}")
  vesprin_wine_e2e_ca(stranger-ca "Vesprin Wine Stranger CA")
  vesprin_wine_e2e_server(stranger stranger-ca "DNS:localhost")
  # The revocation list: revoked.pem only.
  file(WRITE "${VESPRIN_WINE_E2E_DIR}/ca.cnf"
    "[ca]\ndefault_ca=test\n[test]\ndatabase=index.txt\ncrlnumber=crlnumber\n"
    "default_md=sha256\ndefault_crl_days=3650\n")
  file(WRITE "${VESPRIN_WINE_E2E_DIR}/index.txt" "")
  file(WRITE "${VESPRIN_WINE_E2E_DIR}/crlnumber" "01\n")
  vesprin_wine_e2e_run(${VESPRIN_OPENSSL_TOOL} ca -config ca.cnf -keyfile ca.key -cert ca.pem -revoke revoked.pem)
  vesprin_wine_e2e_run(${VESPRIN_OPENSSL_TOOL} ca -config ca.cnf -keyfile ca.key -cert ca.pem -gencrl -out ca.crl.pem)
  vesprin_wine_e2e_run(${VESPRIN_OPENSSL_TOOL} crl -in ca.crl.pem -outform DER -out ca.crl)
  file(TOUCH "${pki_stamp}")
endif()

if(NOT EXISTS "${VESPRIN_WINE_E2E_DIR}/update.pub")
  vesprin_wine_e2e_run(${VESPRIN_MINISIGN_TOOL} -G -W -p update.pub -s update.sec)
endif()
execute_process(COMMAND ${VESPRIN_OPENSSL_TOOL} base64 -A -in "${VESPRIN_WINE_E2E_DIR}/update.pub"
  RESULT_VARIABLE key_result
  OUTPUT_VARIABLE wine_e2e_public_key
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT key_result EQUAL 0)
  message(FATAL_ERROR "Wine end-to-end setup: cannot encode ${VESPRIN_WINE_E2E_DIR}/update.pub")
endif()

# The CA file as the Windows program names it: drive Z: is the Linux root
# under Wine.
string(REPLACE "/" "\\" wine_ca_file "Z:${VESPRIN_WINE_E2E_DIR}/ca.pem")
vesprin_launcher_variant(vesprin-launcher-wine-e2e
  UPDATE_HOST "localhost:${VESPRIN_WINE_E2E_PORT}"
  UPDATE_PUBLIC_KEY "${wine_e2e_public_key}"
  EXTRA_CA_FILE "${wine_ca_file}")
set_target_properties(vesprin-launcher-wine-e2e PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${VESPRIN_WINE_E2E_DIR}")

add_executable(vesprin_wine_helper "${CMAKE_CURRENT_LIST_DIR}/helper/main.cpp")
target_link_libraries(vesprin_wine_helper PRIVATE vesprin_test_support vesprin-launcher-wine-e2e_build_config shell32)
set_target_properties(vesprin_wine_helper PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${VESPRIN_WINE_E2E_DIR}")

file(GENERATE OUTPUT "${VESPRIN_WINE_E2E_DIR}/e2e.txt" CONTENT
"launcher=$<TARGET_FILE:vesprin-launcher-wine-e2e>
offline_launcher=$<TARGET_FILE:vesprin-launcher-offline>
helper=$<TARGET_FILE:vesprin_wine_helper>
port=${VESPRIN_WINE_E2E_PORT}
crl_port=${VESPRIN_WINE_E2E_CRL_PORT}
offline_port=${VESPRIN_WINE_E2E_OFFLINE_PORT}
")
