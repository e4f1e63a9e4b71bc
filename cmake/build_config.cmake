# vesprin_build_config(<target> UPDATE_HOST h UPDATE_PUBLIC_KEY k
#                      DEV_FALLBACK_DIR d EXTRA_CA_FILE f [VERSION v]
#                      [MAX_MANIFEST_BYTES m] [MAX_INSTALLER_BYTES i])
# adds an object library <target> that defines the build-time constants of
# src/build_config.hpp with these values (k: one to four update keys,
# separated by commas, checked by vesprin_check_update_keys); CURRENT_VERSION is VESPRIN_VERSION
# unless VERSION names another (test variants), and body limits not
# given are those of VESPRIN_MAX_MANIFEST_BYTES and VESPRIN_MAX_INSTALLER_BYTES.
# Object files, not an archive: the layers that use the constants come later
# on a program's link line, and an archive's members would be looked at only
# once, before them.
set(VESPRIN_BUILD_CONFIG_TEMPLATE "${CMAKE_CURRENT_LIST_DIR}/build_config.cpp.in")
include("${CMAKE_CURRENT_LIST_DIR}/update_keys.cmake")

# vesprin_check_version(<what> <version>) stops the configuration unless
# <version> is a semantic version (MAJOR.MINOR.PATCH without leading zeros,
# optional -pre-release and +build parts) whose three numbers fit the 16-bit
# fields of Windows' version information.
function(vesprin_check_version what version)
  set(number "(0|[1-9][0-9]*)")
  set(identifiers "[0-9A-Za-z-]+(\\.[0-9A-Za-z-]+)*")
  if(NOT version MATCHES "^${number}\\.${number}\\.${number}(-${identifiers})?(\\+${identifiers})?$")
    message(FATAL_ERROR "${what}: the version must be a semantic version such as 0.2.0, not \"${version}\"")
  endif()
  foreach(part ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3})
    string(LENGTH "${part}" digits)
    if(digits GREATER 5)
      set(part 65536)
    endif()
    if(part GREATER 65535)
      message(FATAL_ERROR "${what}: the version's numbers must be at most 65535, not \"${version}\"")
    endif()
  endforeach()
endfunction()

# vesprin_update_endpoint(<variable> <host>): the release manifest's URL on
# the update host, as the program asks for it (UPDATE_ENDPOINT) and as its
# version information records it.
function(vesprin_update_endpoint variable host)
  set(${variable} "https://${host}/vesprin-test/launcher/latest.json" PARENT_SCOPE)
endfunction()

function(vesprin_build_config target)
  cmake_parse_arguments(CFG ""
    "UPDATE_HOST;UPDATE_PUBLIC_KEY;DEV_FALLBACK_DIR;EXTRA_CA_FILE;VERSION;MAX_MANIFEST_BYTES;MAX_INSTALLER_BYTES" ""
    ${ARGN})
  # Byte counts become unsigned 64-bit literals: positive decimal numbers of
  # at most 18 digits.
  foreach(limit MAX_MANIFEST_BYTES MAX_INSTALLER_BYTES)
    if(NOT DEFINED CFG_${limit})
      set(CFG_${limit} "${VESPRIN_${limit}}")
    endif()
    string(LENGTH "${CFG_${limit}}" digits)
    if(NOT CFG_${limit} MATCHES "^[1-9][0-9]*$" OR digits GREATER 18)
      message(FATAL_ERROR "${target}: ${limit} must be a positive number of bytes, not \"${CFG_${limit}}\"")
    endif()
    set(VESPRIN_CFG_${limit} "${CFG_${limit}}")
  endforeach()
  # Values become C++ string literals: backslashes (Windows paths) and
  # quotes are escaped; line breaks have no place in any of them.
  foreach(value UPDATE_HOST UPDATE_PUBLIC_KEY DEV_FALLBACK_DIR EXTRA_CA_FILE)
    set(text "${CFG_${value}}")
    if(text MATCHES "[\r\n]")
      message(FATAL_ERROR "${target}: ${value} may not hold line breaks")
    endif()
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    set(VESPRIN_CFG_${value} "${text}")
  endforeach()
  vesprin_check_update_keys("${target}: UPDATE_PUBLIC_KEY" "${CFG_UPDATE_PUBLIC_KEY}")
  if(NOT DEFINED CFG_VERSION)
    set(CFG_VERSION "${VESPRIN_VERSION}")
  endif()
  vesprin_check_version("${target}" "${CFG_VERSION}")
  set(VESPRIN_CFG_VERSION "${CFG_VERSION}")
  vesprin_update_endpoint(VESPRIN_CFG_UPDATE_ENDPOINT "${VESPRIN_CFG_UPDATE_HOST}")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp")
  configure_file("${VESPRIN_BUILD_CONFIG_TEMPLATE}" "${out}" @ONLY)
  add_library(${target} OBJECT "${out}")
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_compile_features(${target} PUBLIC cxx_std_23)
endfunction()

# vesprin_launcher(<target> UPDATE_HOST h UPDATE_PUBLIC_KEY k
#                  [DEV_FALLBACK_DIR d] [EXTRA_CA_FILE f] [VERSION v]
#                  [MAX_MANIFEST_BYTES m] [MAX_INSTALLER_BYTES i]
#                  [OUTPUT_DIRECTORY dir])
# adds a launcher program <target>: the entry point and the layers linked
# with build-time constants of its own (vesprin_build_config, in the object
# library <target>_build_config), no developer fallback folder unless
# DEV_FALLBACK_DIR names one; on Windows a window program with resources of
# its own: its version (VERSION, or VESPRIN_VERSION) and, in its version
# information, the settings the release tool checks (update endpoint and
# keys, test CA, fallback folder). The shipped program and every variant
# (tests, benchmarks) are made here.
function(vesprin_launcher target)
  set(values UPDATE_HOST UPDATE_PUBLIC_KEY DEV_FALLBACK_DIR EXTRA_CA_FILE VERSION MAX_MANIFEST_BYTES
             MAX_INSTALLER_BYTES)
  cmake_parse_arguments(PROGRAM "" "${values};OUTPUT_DIRECTORY" "" ${ARGN})
  if(NOT DEFINED PROGRAM_VERSION)
    set(PROGRAM_VERSION "${VESPRIN_VERSION}")
  endif()
  set(config "")
  foreach(value ${values})
    if(DEFINED PROGRAM_${value})
      list(APPEND config ${value} "${PROGRAM_${value}}")
    endif()
  endforeach()
  foreach(value DEV_FALLBACK_DIR EXTRA_CA_FILE)
    if(NOT DEFINED PROGRAM_${value})
      set(PROGRAM_${value} "")
    endif()
  endforeach()
  vesprin_build_config(${target}_build_config DEV_FALLBACK_DIR "" EXTRA_CA_FILE "" ${config})
  add_executable(${target} "${PROJECT_SOURCE_DIR}/src/main/entry_point.cpp")
  target_link_libraries(${target} PRIVATE vesprin_app vesprin_assets ${target}_build_config)
  if(DEFINED PROGRAM_OUTPUT_DIRECTORY)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROGRAM_OUTPUT_DIRECTORY}")
  endif()
  if(WIN32)
    # A window program (GUI subsystem, no console) with its resources: icon,
    # application manifest, version information.
    set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
    vesprin_update_endpoint(endpoint "${PROGRAM_UPDATE_HOST}")
    vesprin_resources(${target}_resources VERSION "${PROGRAM_VERSION}" UPDATE_ENDPOINT "${endpoint}"
      UPDATE_PUBLIC_KEY "${PROGRAM_UPDATE_PUBLIC_KEY}" EXTRA_CA_FILE "${PROGRAM_EXTRA_CA_FILE}"
      DEV_FALLBACK_DIR "${PROGRAM_DEV_FALLBACK_DIR}")
    target_link_libraries(${target} PRIVATE ${target}_resources)
  endif()
endfunction()
