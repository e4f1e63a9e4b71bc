# The configuration's check of VESPRIN_UPDATE_PUBLIC_KEY
# (cmake/update_keys.cmake), case by case: each case configures nothing but
# runs the check in a CMake of its own, which must stop with the expected
# message, or pass.
#   cmake -DCHECK=cmake/update_keys.cmake -P tests/update_keys_check.cmake
cmake_minimum_required(VERSION 3.25)

if(DEFINED KEYS)
  # One case.
  include("${CHECK}")
  vesprin_check_update_keys(VESPRIN_UPDATE_PUBLIC_KEY "${KEYS}")
  return()
endif()

# Two public keys made by minisign -G (public keys only; no secret goes with
# them).
set(a "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgODYwMjBFMUYyRUNCOEMxNQpSV1FWak1zdUh3NENodGJWRVhaZXhVNlBmNnU2anI0YVRkb1JQdWxIZVgrU0VKTlVLbEUxQWZXKwo=")
set(b "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMjg3ODVBMERGOTU2NzM2OQpSV1JwYzFiNURWcDRLTm0xWWt4dGxzN1RpM0RnVGp2SlczRWZDeEVXU1UrcXhWS2RjZ2tYMDdBMgo=")
string(SUBSTRING "${a}" 0 151 a_without_fill)
# Key a with its algorithm id "Ed" changed to "Ee" (line 2 "RWQV" to "RWUV").
set(a_other_algorithm "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgODYwMjBFMUYyRUNCOEMxNQpSV1VWak1zdUh3NENodGJWRVhaZXhVNlBmNnU2anI0YVRkb1JQdWxIZVgrU0VKTlVLbEUxQWZXKwo=")
# Base64 of "untrusted comment: x\n" alone.
set(one_line "dW50cnVzdGVkIGNvbW1lbnQ6IHgK")

# Pairs of (keys, message part; "" for a list that passes); no message
# part may hold a semicolon, CMake's list separator.
set(cases
  "${a}" ""
  "${a},${b}" ""
  "${b},${a},${b}" "update public keys 1 and 3 of 3 have the same key id"
  "${a},${b},${a}x,${b}x,${a}" "5 update public keys given"
  "${a}," "update public key 2 of 2 is empty"
  ",${a}" "update public key 1 of 2 is empty"
  "${a}, ${b}" "update public key 2 of 2: not strict Base64"
  "${a_without_fill}" "update public key 1 of 1: not strict Base64"
  "${one_line}" "update public key 1 of 1: its public-key file has no second line"
  "${a_other_algorithm}" "update public key 1 of 1: not an Ed25519 minisign key"
  "QUJDRA==" "update public key 1 of 1: its public-key file has no second line"
  # A last symbol whose bits beyond the bytes are not zero.
  "QUJDRR==" "update public key 1 of 1: not strict Base64")
list(LENGTH cases count)
math(EXPR last "${count} - 1")
set(failures 0)
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET cases ${i} keys)
  list(GET cases ${j} expected)
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DCHECK=${CHECK}" "-DKEYS=${keys}" -P "${CMAKE_CURRENT_LIST_FILE}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REGEX REPLACE "[ \n]+" " " output "${output}")
  if(expected STREQUAL "")
    if(NOT result EQUAL 0)
      message(SEND_ERROR "case ${i}: refused: ${output}")
    endif()
  elseif(result EQUAL 0 OR NOT output MATCHES "VESPRIN_UPDATE_PUBLIC_KEY: ")
    message(SEND_ERROR "case ${i}: not refused (${expected}): ${output}")
  else()
    string(FIND "${output}" "${expected}" found)
    if(found EQUAL -1)
      message(SEND_ERROR "case ${i}: refused without \"${expected}\": ${output}")
    endif()
  endif()
endforeach()
