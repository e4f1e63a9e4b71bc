# vesprin_build_config(<target> UPDATE_HOST h UPDATE_PUBLIC_KEY k
#                      DEV_FALLBACK_DIR d EXTRA_CA_FILE f)
# adds a static library <target> that defines the build-time constants of
# src/build_config.hpp with these values.
set(VESPRIN_BUILD_CONFIG_TEMPLATE "${CMAKE_CURRENT_LIST_DIR}/build_config.cpp.in")

function(vesprin_build_config target)
  cmake_parse_arguments(CFG "" "UPDATE_HOST;UPDATE_PUBLIC_KEY;DEV_FALLBACK_DIR;EXTRA_CA_FILE" "" ${ARGN})
  foreach(value CFG_UPDATE_HOST CFG_UPDATE_PUBLIC_KEY CFG_DEV_FALLBACK_DIR CFG_EXTRA_CA_FILE)
    if("${${value}}" MATCHES "[\"\\\\\n]")
      message(FATAL_ERROR "${target}: ${value} may not hold quotes, backslashes or line breaks")
    endif()
  endforeach()
  set(VESPRIN_CFG_VERSION "${PROJECT_VERSION}")
  set(VESPRIN_CFG_UPDATE_HOST "${CFG_UPDATE_HOST}")
  set(VESPRIN_CFG_UPDATE_PUBLIC_KEY "${CFG_UPDATE_PUBLIC_KEY}")
  set(VESPRIN_CFG_DEV_FALLBACK_DIR "${CFG_DEV_FALLBACK_DIR}")
  set(VESPRIN_CFG_EXTRA_CA_FILE "${CFG_EXTRA_CA_FILE}")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp")
  configure_file("${VESPRIN_BUILD_CONFIG_TEMPLATE}" "${out}" @ONLY)
  add_library(${target} STATIC "${out}")
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_compile_features(${target} PUBLIC cxx_std_23)
endfunction()
