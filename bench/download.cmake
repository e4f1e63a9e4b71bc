# The launcher's way to a verified installer of 128 MiB, downloaded from a
# local HTTPS server on 127.0.0.1, against curl writing the file followed by
# "minisign -V" on it, in the same run; and the download alone against curl
# alone, with the download's peak memory.
#
#   cmake --build <build> --target vesprin_bench_download
#   <build>/bench/vesprin_bench_download [runs] [megabytes]
#
# The local HTTPS server is the tests' one (tests/support), so the benchmark
# is built only with the tests.
if(TARGET vesprin_test_support_updater)
  add_executable(vesprin_bench_download "${CMAKE_CURRENT_LIST_DIR}/download_bench.cpp")
  target_link_libraries(vesprin_bench_download PRIVATE vesprin_updater_release vesprin_build_config
                        vesprin_test_support_updater)
endif()
