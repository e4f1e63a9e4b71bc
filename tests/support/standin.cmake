# The stand-in program that tests install under the names of Windows-only
# programs (see support/standin.hpp). Every test program that installs one
# links this piece, so building the piece first builds the stand-in too.
add_executable(vesprin_standin "${CMAKE_CURRENT_LIST_DIR}/standin/main.cpp")
target_compile_options(vesprin_standin PRIVATE -Wall -Wextra)
add_dependencies(vesprin_test_support_platform vesprin_standin)
target_compile_definitions(vesprin_test_support_platform PRIVATE
  VESPRIN_STANDIN_BINARY="$<TARGET_FILE:vesprin_standin>")
