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
#   vesprin-launcher-wine-e2e-next.exe  the same launcher in the next minor
#       version (0.2.0 after 0.1.3), for the installers' update cycles.
#   vesprin_wine_helper.exe  tests/wine/helper/main.cpp, with the same
#       build-time settings as that launcher.
#   planted.dll              tests/wine/planted_dll/planted.c
#   ca.pem, ca.key           the test CA; ca.crl its revocation list (DER)
#   server.pem/.key          for localhost
#   other-host.pem/.key      for other-host.invalid only
#   revoked.pem/.key         for localhost, listed in ca.crl, which is
#                            published at http://127.0.0.1:{CRL port}/ca.crl
#   offline.pem/.key         for localhost, its list published at a port
#                            where nothing listens
#   stranger-ca.pem, stranger.pem/.key  another CA and its localhost server
#   update.pub, update.sec   the minisign key pair (no password)
#   code-signing-ca.pem, code-signing.p12  a code-signing CA and a
#                            certificate it issued (PKCS#12, password
#                            "wine-e2e") for Authenticode signatures
#   e2e.txt                  key=value lines naming all of the above
# The certificates and keys are made once; the folder is the build's.

# Below Linux's ephemeral range, as the native end-to-end port (see
# tests/updater/release/e2e.cmake).
set(VESPRIN_WINE_E2E_PORT 27816 CACHE STRING "Port on 127.0.0.1 of the Wine end-to-end update server")
set(VESPRIN_WINE_E2E_CRL_PORT 27817 CACHE STRING "Port on 127.0.0.1 of the Wine end-to-end revocation list")
set(VESPRIN_WINE_E2E_OFFLINE_PORT 27818 CACHE STRING
    "Port on 127.0.0.1 named as a revocation list's address where nothing listens")
set(VESPRIN_WINE_E2E_DIR "${PROJECT_BINARY_DIR}/wine-e2e")
file(MAKE_DIRECTORY "${VESPRIN_WINE_E2E_DIR}")

include("${PROJECT_SOURCE_DIR}/tests/support/test_pki.cmake")
set(pki "${VESPRIN_WINE_E2E_DIR}")  # the folder of the certificates and keys

set(crl_url "http://127.0.0.1:${VESPRIN_WINE_E2E_CRL_PORT}/ca.crl")
set(offline_url "http://127.0.0.1:${VESPRIN_WINE_E2E_OFFLINE_PORT}/ca.crl")
set(pki_stamp "${VESPRIN_WINE_E2E_DIR}/pki-${VESPRIN_WINE_E2E_CRL_PORT}-${VESPRIN_WINE_E2E_OFFLINE_PORT}.done")
if(NOT EXISTS "${pki_stamp}")
  vesprin_test_ca("${pki}" ca "Vesprin Wine Test CA")
  vesprin_test_server_certificate("${pki}" server ca "DNS:localhost")
  vesprin_test_server_certificate("${pki}" other-host ca "DNS:other-host.invalid")
  vesprin_test_server_certificate("${pki}" revoked ca "DNS:localhost" "${crl_url}")
  vesprin_test_server_certificate("${pki}" offline ca "DNS:localhost" "${offline_url}")
  vesprin_test_ca("${pki}" stranger-ca "Vesprin Wine Stranger CA")
  vesprin_test_server_certificate("${pki}" stranger stranger-ca "DNS:localhost")
  # The revocation list: revoked.pem only.
  file(WRITE "${VESPRIN_WINE_E2E_DIR}/ca.cnf"
    "[ca]\ndefault_ca=test\n[test]\ndatabase=index.txt\ncrlnumber=crlnumber\n"
    "default_md=sha256\ndefault_crl_days=3650\n")
  file(WRITE "${VESPRIN_WINE_E2E_DIR}/index.txt" "")
  file(WRITE "${VESPRIN_WINE_E2E_DIR}/crlnumber" "01\n")
  set(ca_tool ${VESPRIN_OPENSSL_TOOL} ca -config ca.cnf -keyfile ca.key -cert ca.pem)
  vesprin_test_pki_run("${pki}" ${ca_tool} -revoke revoked.pem)
  vesprin_test_pki_run("${pki}" ${ca_tool} -gencrl -out ca.crl.pem)
  vesprin_test_pki_run("${pki}" ${VESPRIN_OPENSSL_TOOL} crl -in ca.crl.pem -outform DER -out ca.crl)
  file(TOUCH "${pki_stamp}")
endif()
if(NOT EXISTS "${pki}/code-signing.p12")
  vesprin_test_code_signing("${pki}" wine-e2e)
endif()

vesprin_test_minisign_key("${VESPRIN_WINE_E2E_DIR}" wine_e2e_public_key)

# The CA file as the Windows program names it: drive Z: is the Linux root
# under Wine.
string(REPLACE "/" "\\" wine_ca_file "Z:${VESPRIN_WINE_E2E_DIR}/ca.pem")
vesprin_launcher(vesprin-launcher-wine-e2e
  UPDATE_HOST "localhost:${VESPRIN_WINE_E2E_PORT}"
  UPDATE_PUBLIC_KEY "${wine_e2e_public_key}"
  EXTRA_CA_FILE "${wine_ca_file}"
  OUTPUT_DIRECTORY "${VESPRIN_WINE_E2E_DIR}")

string(REGEX MATCH "^([0-9]+)\\.([0-9]+)" _ "${VESPRIN_VERSION}")
math(EXPR next_minor "${CMAKE_MATCH_2} + 1")
set(next_version "${CMAKE_MATCH_1}.${next_minor}.0")
vesprin_launcher(vesprin-launcher-wine-e2e-next
  UPDATE_HOST "localhost:${VESPRIN_WINE_E2E_PORT}"
  UPDATE_PUBLIC_KEY "${wine_e2e_public_key}"
  EXTRA_CA_FILE "${wine_ca_file}"
  VERSION "${next_version}"
  OUTPUT_DIRECTORY "${VESPRIN_WINE_E2E_DIR}")

add_executable(vesprin_wine_helper "${CMAKE_CURRENT_LIST_DIR}/helper/main.cpp")
target_link_libraries(vesprin_wine_helper PRIVATE vesprin_updater_release vesprin_test_support_updater
                                                  vesprin-launcher-wine-e2e_build_config shell32 version ntdll)
set_target_properties(vesprin_wine_helper PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${VESPRIN_WINE_E2E_DIR}")

# tests/wine/planted_dll/planted.c: a DLL that notes its own loading.
add_library(vesprin_wine_planted_dll SHARED "${CMAKE_CURRENT_LIST_DIR}/planted_dll/planted.c")
set_target_properties(vesprin_wine_planted_dll PROPERTIES
  PREFIX "" OUTPUT_NAME planted RUNTIME_OUTPUT_DIRECTORY "${VESPRIN_WINE_E2E_DIR}")
target_link_options(vesprin_wine_planted_dll PRIVATE -static-libgcc)
add_dependencies(vesprin_wine_helper vesprin_wine_planted_dll)

file(GENERATE OUTPUT "${VESPRIN_WINE_E2E_DIR}/e2e.txt" CONTENT
"launcher=$<TARGET_FILE:vesprin-launcher-wine-e2e>
launcher_version=${VESPRIN_VERSION}
next_launcher=$<TARGET_FILE:vesprin-launcher-wine-e2e-next>
next_launcher_version=${next_version}
offline_launcher=$<TARGET_FILE:vesprin-launcher-offline>
helper=$<TARGET_FILE:vesprin_wine_helper>
planted_dll=$<TARGET_FILE:vesprin_wine_planted_dll>
port=${VESPRIN_WINE_E2E_PORT}
crl_port=${VESPRIN_WINE_E2E_CRL_PORT}
offline_port=${VESPRIN_WINE_E2E_OFFLINE_PORT}
")
