# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers (the posix
# thread model, which std::thread and std::mutex need):
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DVESPRIN_WINDOWS_DEPS=<file written by tools/build-windows-deps.sh>
#
# The same file builds the libraries of tools/build-windows-deps.sh, so that
# they and the program come from one compiler with one set of flags.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VESPRIN_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VESPRIN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VESPRIN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VESPRIN_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${VESPRIN_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${VESPRIN_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "Ranlib")

# Only the MinGW sysroot holds Windows headers and libraries; the host's
# /usr/include and /usr/lib must never be searched. Programs (code
# generators, windres) are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${VESPRIN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything is linked statically, the compiler's own runtime included: the
# executable needs no DLL beside it, only those of Windows itself. Sections
# start on page boundaries in the file too (the linker's default is 512
# bytes), so that a loader can map the program's pages from the file as they
# are used: Wine, given a program whose sections are not page-aligned in the
# file, reads every section into private memory at start, the whole program
# resident (3.4 MB more than needed for the launcher).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--file-alignment,4096")
