# Certificates and minisign keys for the end-to-end launcher variants, made
# with the real openssl and minisign in a build folder of the caller's. The
# callers make them once (they check for the files first): a key pair made
# again would no longer match the variants already built with it.

find_program(VESPRIN_OPENSSL_TOOL openssl REQUIRED)
find_program(VESPRIN_MINISIGN_TOOL minisign REQUIRED)

# vesprin_test_pki_run(<dir> <command>...): runs the command in <dir>; a
# failure stops the configuration with the command's output.
function(vesprin_test_pki_run dir)
  execute_process(COMMAND ${ARGN}
    WORKING_DIRECTORY "${dir}"
    INPUT_FILE /dev/null
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "test certificate setup failed in ${dir}: ${ARGN}\n${output}")
  endif()
endfunction()

# vesprin_test_ca(<dir> <name> <subject>): a CA, <name>.pem and <name>.key.
function(vesprin_test_ca dir name subject)
  vesprin_test_pki_run("${dir}" ${VESPRIN_OPENSSL_TOOL} req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1
    -nodes -keyout ${name}.key -out ${name}.pem -days 3650 -subj "/CN=${subject}"
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign")
endfunction()

# vesprin_test_server_certificate(<dir> <name> <ca> <subjectAltName> [<crl url>]):
# a TLS server certificate issued by the CA <ca>, <name>.pem and <name>.key,
# naming the revocation list's address when one is given.
function(vesprin_test_server_certificate dir name ca alt_name)
  set(extensions "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                 "extendedKeyUsage=serverAuth\nsubjectAltName=${alt_name}\n")
  if(ARGC GREATER 4)
    list(APPEND extensions "crlDistributionPoints=URI:${ARGV4}\n")
  endif()
  file(WRITE "${dir}/${name}.ext" ${extensions})
  vesprin_test_pki_run("${dir}" ${VESPRIN_OPENSSL_TOOL} req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes
    -keyout ${name}.key -out ${name}.csr -subj "/CN=${name}")
  vesprin_test_pki_run("${dir}" ${VESPRIN_OPENSSL_TOOL} x509 -req -in ${name}.csr -CA ${ca}.pem -CAkey ${ca}.key
    -CAcreateserial -days 3650 -extfile ${name}.ext -out ${name}.pem)
endfunction()

# vesprin_test_code_signing(<dir> <password>): a code-signing CA,
# code-signing-ca.pem, and a certificate it issued with its key in
# code-signing.p12, protected by <password>, for Authenticode signatures.
function(vesprin_test_code_signing dir password)
  vesprin_test_pki_run("${dir}" ${VESPRIN_OPENSSL_TOOL} req -x509 -newkey rsa:2048 -nodes
    -keyout code-signing-ca.key -out code-signing-ca.pem -days 3650 -subj "/CN=Vesprin Test Code Signing CA"
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign")
  file(WRITE "${dir}/code-signing.ext" "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                       "extendedKeyUsage=codeSigning\n")
  vesprin_test_pki_run("${dir}" ${VESPRIN_OPENSSL_TOOL} req -newkey rsa:2048 -nodes -keyout code-signing.key
    -out code-signing.csr -subj "/CN=Vesprin Test Publisher")
  vesprin_test_pki_run("${dir}" ${VESPRIN_OPENSSL_TOOL} x509 -req -in code-signing.csr -CA code-signing-ca.pem
    -CAkey code-signing-ca.key -CAcreateserial -days 3650 -extfile code-signing.ext -out code-signing.pem)
  vesprin_test_pki_run("${dir}" ${VESPRIN_OPENSSL_TOOL} pkcs12 -export -inkey code-signing.key -in code-signing.pem
    -out code-signing.p12 -passout "pass:${password}")
endfunction()

# vesprin_test_minisign_key(<dir> <variable>): the minisign pair update.pub
# and update.sec (no password) in <dir>, made when missing, and the public
# key file in base64 in <variable>, as a launcher variant's
# UPDATE_PUBLIC_KEY takes it.
function(vesprin_test_minisign_key dir variable)
  if(NOT EXISTS "${dir}/update.pub")
    vesprin_test_pki_run("${dir}" ${VESPRIN_MINISIGN_TOOL} -G -W -p update.pub -s update.sec)
  endif()
  execute_process(COMMAND ${VESPRIN_OPENSSL_TOOL} base64 -A -in "${dir}/update.pub"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE public_key
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "test key setup: cannot encode ${dir}/update.pub")
  endif()
  set(${variable} "${public_key}" PARENT_SCOPE)
endfunction()
