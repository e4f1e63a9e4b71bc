# PNG decoder comparison on the embedded title picture: the same decode run
# many times with stb_image (what the launcher uses) and with libspng.
pkg_check_modules(SPNG IMPORTED_TARGET spng)
add_executable(bench_png_decode_stb "${CMAKE_CURRENT_LIST_DIR}/png_decode.cpp")
target_compile_definitions(bench_png_decode_stb PRIVATE PNG_BENCH_STB)
target_link_libraries(bench_png_decode_stb PRIVATE vesprin_assets PkgConfig::STB)
if(SPNG_FOUND)
  add_executable(bench_png_decode_spng "${CMAKE_CURRENT_LIST_DIR}/png_decode.cpp")
  target_compile_definitions(bench_png_decode_spng PRIVATE PNG_BENCH_SPNG)
  target_link_libraries(bench_png_decode_spng PRIVATE vesprin_assets PkgConfig::SPNG)
endif()
