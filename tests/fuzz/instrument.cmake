# The fuzz configuration's flags for everything it compiles, the layers
# included (the top-level CMakeLists.txt includes this before src/): clang
# with libFuzzer's coverage instrumentation, AddressSanitizer and
# UndefinedBehaviorSanitizer.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "VESPRIN_FUZZ needs clang with libFuzzer, e.g. -DCMAKE_CXX_COMPILER=clang++-16")
endif()

# libstdc++ 12 offers std::expected only when __cpp_concepts announces
# C++20 concepts, which clang 16 implements without announcing.
add_compile_options(-D__cpp_concepts=202002L -Wno-macro-redefined)

set(VESPRIN_FUZZ_SANITIZERS address,undefined)
add_compile_options(-g -fno-omit-frame-pointer -fno-sanitize-recover=all
  -fsanitize=fuzzer-no-link,${VESPRIN_FUZZ_SANITIZERS}
  "-fsanitize-ignorelist=${CMAKE_CURRENT_LIST_DIR}/ubsan_ignorelist.txt")
