# The background verification's race test makes its key pair and signatures
# with libsodium itself, so that it needs no minisign tool under Wine.
target_link_libraries(vesprin_tests_updater_signing PRIVATE PkgConfig::SODIUM)
