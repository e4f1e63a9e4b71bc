# Checks every include against the layer tables (run by ctest as
# Layers.IncludesFollowTheLayerTable):
#   - a file of the src/ layer L includes headers of L and of the layers L
#     uses only (the table of src/CMakeLists.txt); a layer's folder is its
#     name, and a name with a "/" (updater/http) is a room of a layer whose
#     folder holds nothing but its rooms;
#   - a file of a test support piece (tests/support) includes headers of
#     the layers and the pieces the piece uses only, and every file there
#     belongs to a piece (the table of tests/CMakeLists.txt);
#   - a file of a test program's folders includes headers of the layers and
#     the support pieces the program links only;
#   - third-party headers stay in the layer or support piece that wraps
#     them (test programs, which look at the system and at those libraries
#     directly, excepted);
#   - system conditionals (_WIN32) stay in the platform layer and the
#     GUI shell: every other layer is the same on every system;
#   - the build-time settings (build_config.hpp) are read only where the
#     program is composed: the update flow's defaults, the game root's
#     defaults, the app and the entry point; every other piece of src/ is
#     handed them in its settings records.
# Prints every breach as "file:line: what" and fails when there is any.
#
#   cmake -DSOURCE_DIR=<src> "-DLAYERS=base=|platform=base|..."
#         [-DTESTS_DIR=<tests> "-DSUPPORT=piece=layers=pieces=files|..."
#          "-DTEST_PROGRAMS=name=layers=pieces=folders|..."] -P tests/layers.cmake
# (lists inside an entry are comma-separated).

cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" layer_table "${LAYERS}")
set(layer_names "")
set(divided "")  # folders divided into rooms: "updater"
foreach(entry IN LISTS layer_table)
  string(REGEX MATCH "^([a-z_/]+)=(.*)$" _ "${entry}")
  set(name "${CMAKE_MATCH_1}")
  list(APPEND layer_names "${name}")
  string(REPLACE "," ";" uses "${CMAKE_MATCH_2}")
  set("allowed_${name}" "${name};${uses}")
  if(name MATCHES "^([a-z_]+)/")
    list(APPEND divided "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES divided)

# The layer whose folder holds `path` (relative to src/): the longest layer
# name that is a folder prefix of it; empty for none.
function(layer_of path out)
  set(found "")
  foreach(name IN LISTS layer_names)
    string(LENGTH "${name}" length)
    string(LENGTH "${found}" found_length)
    if(path MATCHES "^${name}/" AND length GREATER found_length)
      set(found "${name}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The support pieces: the layers and pieces each uses, and the piece of each
# file name (support/<name>.*, support/<system>/<name>.*, support/<name>/*).
string(REPLACE "|" ";" support_table "${SUPPORT}")
set(piece_names "")
foreach(entry IN LISTS support_table)
  string(REGEX MATCH "^([a-z0-9_]+)=([^=]*)=([^=]*)=(.*)$" _ "${entry}")
  set(piece "${CMAKE_MATCH_1}")
  list(APPEND piece_names "${piece}")
  string(REPLACE "," ";" layers_of_support_${piece} "${CMAKE_MATCH_2}")
  string(REPLACE "," ";" pieces "${CMAKE_MATCH_3}")
  set(pieces_of_support_${piece} "${piece};${pieces}")
  string(REPLACE "," ";" names "${CMAKE_MATCH_4}")
  foreach(name IN LISTS names)
    set(piece_of_${name} "${piece}")
  endforeach()
endforeach()

# Third-party headers: a regular expression on the name between < >, " @ "
# and the layers (or support_<piece>) that may include it.
set(external_rules
  "^rapidjson/ @ json"
  "^curl/ @ updater/http"
  "^sodium @ updater/signing"
  "^fontconfig/ @ platform"
  "^(windows|bcrypt|shlobj|winhttp)\\.h$ @ base,platform,gui"
  "^(GLFW|GL)/ @ gui"
  "^imgui_impl_ @ gui"
  "^imgui_internal\\.h$ @ gui"
  "^imgui\\.h$ @ gui,app,main,support_gui"
  "^stb_ @ gui"
  "^(httplib\\.h|openssl/) @ support_updater"
  "^X11/ @ support_e2e")
set(conditional_layers platform gui)
set(build_settings_readers "^src/(updater/release/update_flow\\.cpp|game/versions\\.cpp|app/|main/)")

set(breaches "")

# A divided folder holds its rooms only.
foreach(folder IN LISTS divided)
  file(GLOB loose "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.hpp")
  foreach(file IN LISTS loose)
    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
    list(APPEND breaches "src/${shown}: outside the rooms of the ${folder} layer")
  endforeach()
endforeach()

# check_file(<file> <shown> <what> <owner> <layers> <pieces> <strict>):
# the includes of <file> (named <shown> in breaches) of <what> ("the app
# layer"), which may include the headers of <layers> and of the support
# <pieces>; with <strict> also the third-party rules for <owner> and the
# conditional rule.
function(check_file file shown what owner layers pieces strict)
  file(STRINGS "${file}" lines)
  set(found "")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]+\"support/([a-z_]+)\\.hpp\"")
      set(name "${CMAKE_MATCH_1}")
      if(NOT DEFINED piece_of_${name})
        list(APPEND found "${shown}:${number}: support/${name}.hpp belongs to no support piece")
      elseif(NOT piece_of_${name} IN_LIST pieces)
        list(APPEND found "${shown}:${number}: ${what} includes a header of the support piece ${piece_of_${name}}")
      endif()
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\"")
      set(header "${CMAKE_MATCH_1}")
      if(strict AND header STREQUAL "build_config.hpp" AND NOT shown MATCHES "${build_settings_readers}")
        list(APPEND found "${shown}:${number}: reads the build-time settings outside the places that compose the program")
      endif()
      layer_of("${header}" target)
      set(folder "")
      if(header MATCHES "^([^/]+)/")
        set(folder "${CMAKE_MATCH_1}")
      endif()
      if(target AND NOT target IN_LIST layers)
        list(APPEND found "${shown}:${number}: ${what} includes a header of the ${target} layer")
      elseif(NOT target AND folder IN_LIST divided)
        list(APPEND found "${shown}:${number}: ${header} is outside the rooms of the ${folder} layer")
      endif()
    elseif(strict AND line MATCHES "^[ \t]*#[ \t]*include[ \t]+<([^>]+)>")
      set(header "${CMAKE_MATCH_1}")
      foreach(rule IN LISTS external_rules)
        string(REGEX MATCH "^(.*) @ (.*)$" _ "${rule}")
        set(pattern "${CMAKE_MATCH_1}")
        string(REPLACE "," ";" owners "${CMAKE_MATCH_2}")
        if(header MATCHES "${pattern}" AND NOT owner IN_LIST owners)
          list(APPEND found "${shown}:${number}: <${header}> belongs to the ${CMAKE_MATCH_2} layer(s), not ${owner}")
        endif()
      endforeach()
    elseif(strict AND line MATCHES "^[ \t]*#[ \t]*(if|ifdef|ifndef|elif).*_WIN32"
           AND NOT owner IN_LIST conditional_layers)
      list(APPEND found "${shown}:${number}: a _WIN32 conditional outside the platform layer")
    endif()
  endforeach()
  set(breaches ${breaches} ${found} PARENT_SCOPE)
endfunction()

foreach(layer IN LISTS layer_names)
  file(GLOB_RECURSE files "${SOURCE_DIR}/${layer}/*.cpp" "${SOURCE_DIR}/${layer}/*.hpp")
  foreach(file IN LISTS files)
    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
    layer_of("${shown}" owner)
    if(NOT owner STREQUAL layer)
      continue()  # a file of a room within this folder, checked as that room's
    endif()
    check_file("${file}" "src/${shown}" "the ${layer} layer" "${layer}" "${allowed_${layer}}" "" ON)
  endforeach()
endforeach()

if(TESTS_DIR)
  file(GLOB_RECURSE files "${TESTS_DIR}/support/*.cpp" "${TESTS_DIR}/support/*.hpp")
  foreach(file IN LISTS files)
    file(RELATIVE_PATH shown "${TESTS_DIR}/.." "${file}")
    # support/<name>.cpp, support/posix/<name>.cpp, support/<name>/main.cpp
    string(REGEX MATCH "^tests/support/(posix/|win32/)?([a-z0-9_]+)(\\.[ch]pp$|/)" _ "${shown}")
    set(piece "${piece_of_${CMAKE_MATCH_2}}")
    if(NOT piece)
      list(APPEND breaches "${shown}: belongs to no support piece (tests/CMakeLists.txt)")
      continue()
    endif()
    check_file("${file}" "${shown}" "the support piece ${piece}" "support_${piece}" "${layers_of_support_${piece}}"
               "${pieces_of_support_${piece}}" ON)
  endforeach()

  string(REPLACE "|" ";" program_table "${TEST_PROGRAMS}")
  foreach(entry IN LISTS program_table)
    string(REGEX MATCH "^([a-z0-9_]+)=([^=]*)=([^=]*)=(.*)$" _ "${entry}")
    set(program "${CMAKE_MATCH_1}")
    string(REPLACE "," ";" layers "${CMAKE_MATCH_2}")
    string(REPLACE "," ";" pieces "${CMAKE_MATCH_3}")
    string(REPLACE "," ";" folders "${CMAKE_MATCH_4}")
    foreach(folder IN LISTS folders)
      file(GLOB files "${TESTS_DIR}/${folder}/*.cpp" "${TESTS_DIR}/${folder}/*.hpp"
                      "${TESTS_DIR}/${folder}/posix/*.[ch]pp" "${TESTS_DIR}/${folder}/win32/*.[ch]pp")
      foreach(file IN LISTS files)
        file(RELATIVE_PATH shown "${TESTS_DIR}/.." "${file}")
        check_file("${file}" "${shown}" "the test program ${program}" "${program}" "${layers}" "${pieces}" OFF)
      endforeach()
    endforeach()
  endforeach()
endif()

if(breaches)
  list(JOIN breaches "\n" text)
  message(FATAL_ERROR "Layer rules broken:\n${text}")
endif()
list(LENGTH layer_names count)
list(LENGTH piece_names pieces)
list(LENGTH program_table programs)
message(STATUS "The sources of ${count} layers, ${pieces} test support pieces and ${programs} test programs "
               "follow the layer tables")
