# The shipped Linux program starts without libcurl and its TLS stack: the
# update thread loads them when it needs them (updater/http/curl_library.hpp),
# so that they cost the start neither time nor memory. Linked in again, they
# would be loaded and relocated before the first frame. (The Windows
# program's start-up imports are checked by tools/run-windows-tests.sh.)
if(NOT WIN32)
  add_test(NAME StartLibraries.NoNetworkLibraryIsLoadedAtStart
           COMMAND sh -c "! '${CMAKE_READELF}' -d \"$0\" | grep -E 'NEEDED.*(libcurl|libssl|libcrypto|libgnutls)'"
                   "$<TARGET_FILE:vesprin-launcher>")
  set_tests_properties(StartLibraries.NoNetworkLibraryIsLoadedAtStart PROPERTIES LABELS main)
endif()
