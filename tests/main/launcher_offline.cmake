# The launcher as shipped but with its update endpoint on a closed local port
# (127.0.0.1:9), so that end-to-end tests of the window never reach out of
# the machine: the update check fails at once with "connection refused".
vesprin_build_config(vesprin_build_config_offline
  UPDATE_HOST "127.0.0.1:9"
  UPDATE_PUBLIC_KEY "${VESPRIN_UPDATE_PUBLIC_KEY}"
  DEV_FALLBACK_DIR ""
  EXTRA_CA_FILE "")
add_executable(vesprin-launcher-offline "${PROJECT_SOURCE_DIR}/src/main/entry_point.cpp")
target_link_libraries(vesprin-launcher-offline PRIVATE vesprin_core vesprin_build_config_offline)
add_dependencies(vesprin_tests_main vesprin-launcher-offline)
target_compile_definitions(vesprin_tests_main PRIVATE
  VESPRIN_OFFLINE_LAUNCHER_BINARY="$<TARGET_FILE:vesprin-launcher-offline>")
