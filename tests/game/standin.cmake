# The stand-in programs shared by every test folder.
include("${CMAKE_CURRENT_LIST_DIR}/../support/standin.cmake")
