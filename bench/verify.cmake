# Signature verification of a 256 MB installer: verify_update against the
# minisign tool's own "minisign -V" on the same file, in the same run.
add_executable(bench_verify "${CMAKE_CURRENT_LIST_DIR}/verify_bench.cpp")
target_link_libraries(bench_verify PRIVATE vesprin_updater_signing vesprin_platform vesprin_build_config)
