# Checks every source file of src/ against the layer table of
# src/CMakeLists.txt (run by ctest as Layers.IncludesFollowTheLayerTable):
#   - a file of layer L includes headers of L and of the layers L uses only;
#     a layer's folder is its name, and a name with a "/" (updater/http) is
#     a room of a layer whose folder holds nothing but its rooms;
#   - third-party headers stay in the layer that wraps them;
#   - system conditionals (_WIN32) stay in the platform layer and the
#     GUI shell: every other layer is the same on every system.
# Prints every breach as "file:line: what" and fails when there is any.
#
#   cmake -DSOURCE_DIR=<src> "-DLAYERS=base=|platform=base|..." -P tests/layers.cmake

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

# Third-party headers: a regular expression on the name between < >, " @ "
# and the layers that may include it.
set(external_rules
  "^rapidjson/ @ json"
  "^curl/ @ updater/http,updater/release"
  "^sodium @ updater/signing"
  "^fontconfig/ @ platform"
  "^(windows|bcrypt|shlobj|winhttp)\\.h$ @ base,platform,gui"
  "^(GLFW|GL)/ @ gui"
  "^imgui_impl_ @ gui"
  "^imgui_internal\\.h$ @ gui"
  "^imgui\\.h$ @ gui,app,main"
  "^stb_ @ gui")
set(conditional_layers platform gui)

set(breaches "")

# A divided folder holds its rooms only.
foreach(folder IN LISTS divided)
  file(GLOB loose "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.hpp")
  foreach(file IN LISTS loose)
    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
    list(APPEND breaches "src/${shown}: outside the rooms of the ${folder} layer")
  endforeach()
endforeach()

foreach(layer IN LISTS layer_names)
  file(GLOB_RECURSE files "${SOURCE_DIR}/${layer}/*.cpp" "${SOURCE_DIR}/${layer}/*.hpp")
  foreach(file IN LISTS files)
    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
    layer_of("${shown}" owner)
    if(NOT owner STREQUAL layer)
      continue()  # a file of a room within this folder, checked as that room's
    endif()
    file(STRINGS "${file}" lines)
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\"")
        set(header "${CMAKE_MATCH_1}")
        layer_of("${header}" target)
        set(folder "")
        if(header MATCHES "^([^/]+)/")
          set(folder "${CMAKE_MATCH_1}")
        endif()
        if(target AND NOT target IN_LIST allowed_${layer})
          list(APPEND breaches "src/${shown}:${number}: the ${layer} layer includes a header of the ${target} layer")
        elseif(NOT target AND folder IN_LIST divided)
          list(APPEND breaches "src/${shown}:${number}: ${header} is outside the rooms of the ${folder} layer")
        endif()
      elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]+<([^>]+)>")
        set(header "${CMAKE_MATCH_1}")
        foreach(rule IN LISTS external_rules)
          string(REGEX MATCH "^(.*) @ (.*)$" _ "${rule}")
          set(pattern "${CMAKE_MATCH_1}")
          string(REPLACE "," ";" owners "${CMAKE_MATCH_2}")
          if(header MATCHES "${pattern}" AND NOT layer IN_LIST owners)
            list(APPEND breaches "src/${shown}:${number}: <${header}> belongs to the ${owners} layer(s), not ${layer}")
          endif()
        endforeach()
      elseif(line MATCHES "^[ \t]*#[ \t]*(if|ifdef|ifndef|elif).*_WIN32" AND NOT layer IN_LIST conditional_layers)
        list(APPEND breaches "src/${shown}:${number}: a _WIN32 conditional outside the platform layer")
      endif()
    endforeach()
  endforeach()
endforeach()

if(breaches)
  list(JOIN breaches "\n" text)
  message(FATAL_ERROR "Layer rules broken:\n${text}")
endif()
list(LENGTH layer_names count)
message(STATUS "The sources of ${count} layers follow the layer table")
