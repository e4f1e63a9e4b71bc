# The header's version line against the build's version: the app tests with
# VESPRIN_VERSION, and a program of its own linked with build-time
# constants that carry another.
target_compile_definitions(vesprin_tests_app PRIVATE VESPRIN_EXPECTED_VERSION="${VESPRIN_VERSION}")

vesprin_build_config(vesprin_tests_header_version_config
  UPDATE_HOST "${VESPRIN_UPDATE_HOST}"
  UPDATE_PUBLIC_KEY "${VESPRIN_UPDATE_PUBLIC_KEY}"
  DEV_FALLBACK_DIR ""
  EXTRA_CA_FILE ""
  VERSION "7.4.1-rc.2")
add_executable(vesprin_tests_header_version "${CMAKE_CURRENT_LIST_DIR}/header_version_test.cpp")
target_link_libraries(vesprin_tests_header_version PRIVATE
  vesprin_app vesprin_tests_header_version_config GTest::gtest_main)
target_compile_definitions(vesprin_tests_header_version PRIVATE VESPRIN_EXPECTED_VERSION="7.4.1-rc.2")
gtest_discover_tests(vesprin_tests_header_version
  TEST_PREFIX "OtherVersion."
  DISCOVERY_TIMEOUT 120
  PROPERTIES LABELS app)
