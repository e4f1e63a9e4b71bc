# The libraries of the Windows build, as the same targets that the Linux
# build gets from find_package and pkg-config, so that src/ and tests/ link
# them by one name on both systems:
#   glfw, OpenGL::GL, CURL::libcurl, PkgConfig::SODIUM, PkgConfig::IMGUI,
#   PkgConfig::STB, RAPIDJSON_INCLUDE_DIRS, GTest::gtest, GTest::gmock,
#   GTest::gtest_main, and IMGUI_BACKENDS_DIR.
# The compiled ones are static archives cached by tools/build-windows-deps.sh,
# whose output file names their folders (VESPRIN_WINDOWS_DEPS); the
# header-only ones are Debian's own headers, reached through a folder of
# links so that the host's /usr/include never is on the include path.

set(VESPRIN_WINDOWS_DEPS "" CACHE FILEPATH
    "File written by tools/build-windows-deps.sh naming the Windows libraries")
if(NOT EXISTS "${VESPRIN_WINDOWS_DEPS}")
  message(FATAL_ERROR "The Windows build needs -DVESPRIN_WINDOWS_DEPS=<file written by "
                      "tools/build-windows-deps.sh>; tools/build-windows.sh does both.")
endif()
include("${VESPRIN_WINDOWS_DEPS}")
foreach(dep IMGUI GLFW SODIUM CURL GTEST)
  if(NOT IS_DIRECTORY "${VESPRIN_WINDOWS_DEP_${dep}}")
    message(FATAL_ERROR "${VESPRIN_WINDOWS_DEPS} names no folder for ${dep}")
  endif()
endforeach()

# vesprin_static_import(<target> <archive> INCLUDE dirs.. DEFINES defs.. LIBS libs..)
function(vesprin_static_import target archive)
  cmake_parse_arguments(IMP "" "" "INCLUDE;DEFINES;LIBS" ${ARGN})
  if(NOT EXISTS "${archive}")
    message(FATAL_ERROR "${target}: ${archive} is missing; run tools/build-windows-deps.sh again")
  endif()
  add_library(${target} STATIC IMPORTED)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION "${archive}"
    INTERFACE_INCLUDE_DIRECTORIES "${IMP_INCLUDE}"
    INTERFACE_COMPILE_DEFINITIONS "${IMP_DEFINES}"
    INTERFACE_LINK_LIBRARIES "${IMP_LIBS}")
endfunction()

enable_language(RC)  # the executable's resources (assets/)

# Optimised like the Linux build (-O2): at -O3, GCC 12 reports false
# -Wrestrict and -Wmaybe-uninitialized warnings inside libstdc++'s strings.
# Release programs carry no symbol table.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
add_link_options($<$<CONFIG:Release>:-s>)
find_package(OpenGL REQUIRED)  # opengl32 of the MinGW sysroot

vesprin_static_import(glfw "${VESPRIN_WINDOWS_DEP_GLFW}/lib/libglfw3.a"
  INCLUDE "${VESPRIN_WINDOWS_DEP_GLFW}/include"
  LIBS gdi32 user32 shell32)

# vesprin_delayed_dll(<name>) adds vesprin_delayed_<name>, the import library
# of the system DLL <name>.dll made for delayed loading: the DLL is loaded
# when the program first calls one of its functions, not when it starts.
# For the DLLs only the update check and the install call (the certificate
# store, the random source, the proxy settings): loaded at start, they and
# what they load (under Wine a whole TLS library) would cost every start
# time and stay resident while the launcher rests. The import library is
# made at configure time from the one of the MinGW sysroot, every function
# of it (nm), by dlltool; __delayLoadHelper2 comes with the C runtime.
function(vesprin_delayed_dll name)
  find_library(system_import_${name} NAMES ${name} REQUIRED NO_CACHE)
  set(def "${PROJECT_BINARY_DIR}/delayed-dlls/${name}.def")
  set(archive "${PROJECT_BINARY_DIR}/delayed-dlls/lib${name}_delayed.a")
  execute_process(COMMAND "${CMAKE_NM}" --defined-only "${system_import_${name}}"
                  OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "[0-9a-f]+ T [A-Za-z_][A-Za-z0-9_@]*" functions "${symbols}")
  list(TRANSFORM functions REPLACE "^[0-9a-f]+ T " "")
  list(REMOVE_DUPLICATES functions)
  list(SORT functions)
  list(JOIN functions "\n" exports)
  file(WRITE "${def}" "LIBRARY ${name}.dll\nEXPORTS\n${exports}\n")
  execute_process(COMMAND "${CMAKE_DLLTOOL}" --input-def "${def}" --output-delaylib "${archive}"
                          --dllname "${name}.dll" COMMAND_ERROR_IS_FATAL ANY)
  add_library(vesprin_delayed_${name} STATIC IMPORTED GLOBAL)
  set_target_properties(vesprin_delayed_${name} PROPERTIES IMPORTED_LOCATION "${archive}")
endfunction()
foreach(dll crypt32 bcrypt winhttp)
  vesprin_delayed_dll(${dll})
endforeach()

# Schannel TLS, the system's trust store (delayed: only a TLS connection
# needs it), Windows sockets.
vesprin_static_import(CURL::libcurl "${VESPRIN_WINDOWS_DEP_CURL}/lib/libcurl.a"
  INCLUDE "${VESPRIN_WINDOWS_DEP_CURL}/include"
  DEFINES CURL_STATICLIB
  LIBS winmm ws2_32 advapi32 vesprin_delayed_crypt32 vesprin_delayed_bcrypt)

# randombytes uses RtlGenRandom from advapi32.
vesprin_static_import(PkgConfig::SODIUM "${VESPRIN_WINDOWS_DEP_SODIUM}/lib/libsodium.a"
  INCLUDE "${VESPRIN_WINDOWS_DEP_SODIUM}/include"
  DEFINES SODIUM_STATIC
  LIBS advapi32)

# Dear ImGui's Windows clipboard and input-method functions.
vesprin_static_import(PkgConfig::IMGUI "${VESPRIN_WINDOWS_DEP_IMGUI}/lib/libimgui.a"
  INCLUDE "${VESPRIN_WINDOWS_DEP_IMGUI}/include"
  LIBS user32 imm32)
# The backends compiled by src/CMakeLists.txt, from the same source package.
set(IMGUI_BACKENDS_DIR "${VESPRIN_WINDOWS_DEP_IMGUI}/backends")

# Header-only libraries from Debian's packages, through links.
set(VESPRIN_HOST_HEADERS "${PROJECT_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${VESPRIN_HOST_HEADERS}")
foreach(name rapidjson stb)
  if(NOT EXISTS "/usr/include/${name}")
    message(FATAL_ERROR "/usr/include/${name} is missing; run tools/install-deps.sh")
  endif()
  file(CREATE_LINK "/usr/include/${name}" "${VESPRIN_HOST_HEADERS}/${name}" SYMBOLIC)
endforeach()
set(RAPIDJSON_INCLUDE_DIRS "${VESPRIN_HOST_HEADERS}")

# stb_image, stb_image_resize and stb_truetype: Debian compiles their
# implementations into libstb; here they are compiled once from the same
# headers. (Dear ImGui's own stb_truetype is private to its archive.)
set(stb_source "${PROJECT_BINARY_DIR}/stb_image_implementation.c")
file(CONFIGURE OUTPUT "${stb_source}" CONTENT
"// Generated: the implementations of Debian's stb headers the launcher uses.
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
")
add_library(vesprin_stb_image STATIC "${stb_source}")
target_include_directories(vesprin_stb_image SYSTEM PUBLIC "${VESPRIN_HOST_HEADERS}/stb")
target_compile_options(vesprin_stb_image PRIVATE -w)
add_library(PkgConfig::STB ALIAS vesprin_stb_image)

if(VESPRIN_BUILD_TESTS)
  set(gtest_dir "${VESPRIN_WINDOWS_DEP_GTEST}")
  vesprin_static_import(GTest::gtest "${gtest_dir}/lib/libgtest.a"
    INCLUDE "${gtest_dir}/include" LIBS Threads::Threads)
  vesprin_static_import(GTest::gmock "${gtest_dir}/lib/libgmock.a"
    INCLUDE "${gtest_dir}/include" LIBS GTest::gtest)
  vesprin_static_import(GTest::gtest_main "${gtest_dir}/lib/libgtest_main.a"
    INCLUDE "${gtest_dir}/include" LIBS GTest::gtest)
endif()
