# The release tool's test runs the checker it would otherwise build itself.
add_dependencies(vesprin_tests_release_check vesprin-release-check)
target_compile_definitions(vesprin_tests_release_check PRIVATE
  VESPRIN_RELEASE_CHECK="$<TARGET_FILE:vesprin-release-check>")
