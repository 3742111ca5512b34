# The layers of src/ as static libraries, from the table in cmake/layers.txt: each library holds its layer's
# folders, links only the layers below it that the table lets it include, and builds only after its include
# check passed (cmake/check_layers.py). Separate libraries under one include root do not stop an include by
# themselves; the check does, and the downward-only link stops a call that runs the other way.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(MARVILO_LAYER_TABLE "${CMAKE_CURRENT_LIST_DIR}/layers.txt")
set(MARVILO_LAYER_CHECK "${CMAKE_CURRENT_LIST_DIR}/check_layers.py")
set(MARVILO_QT_HEADERS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_HEADERS}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${MARVILO_LAYER_TABLE}")

# Reads the table into MARVILO_LAYERS and, per layer, MARVILO_LAYER_<name>_FOLDERS, _SEES and _QT.
function(marvilo_read_layers)
  file(STRINGS "${MARVILO_LAYER_TABLE}" lines)
  set(names)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*(#|$)")
      continue()
    endif()
    string(REPLACE "|" ";" fields "${line}")
    list(TRANSFORM fields STRIP)
    list(GET fields 0 name)
    foreach(part IN ITEMS 1:FOLDERS 2:SEES 3:QT)
      string(REPLACE ":" ";" part "${part}")
      list(GET part 0 i)
      list(GET part 1 key)
      list(GET fields ${i} value)
      separate_arguments(value UNIX_COMMAND "${value}")
      list(REMOVE_ITEM value "-")
      set(MARVILO_LAYER_${name}_${key} "${value}" PARENT_SCOPE)
    endforeach()
    list(APPEND names ${name})
  endforeach()
  set(MARVILO_LAYERS "${names}" PARENT_SCOPE)
endfunction()
marvilo_read_layers()

# The layer of a path under src/: the one whose folder is the longest match.
function(marvilo_layer_of path out)
  set(best "")
  set(best_length -1)
  foreach(name IN LISTS MARVILO_LAYERS)
    foreach(folder IN LISTS MARVILO_LAYER_${name}_FOLDERS)
      string(REPLACE "*" "[^/]+" pattern "${folder}")
      string(LENGTH "${folder}" length)
      if(path MATCHES "^${pattern}" AND length GREATER best_length)
        set(best ${name})
        set(best_length ${length})
      endif()
    endforeach()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# Every source of src/ by layer: MARVILO_LAYER_<name>_SOURCES.
file(GLOB_RECURSE marvilo_all_sources RELATIVE "${CMAKE_SOURCE_DIR}/src" CONFIGURE_DEPENDS
     "${CMAKE_SOURCE_DIR}/src/*.cpp" "${CMAKE_SOURCE_DIR}/src/*.h")
foreach(path IN LISTS marvilo_all_sources)
  marvilo_layer_of("${path}" layer)
  if(NOT layer)
    message(FATAL_ERROR "src/${path} is in no layer of ${MARVILO_LAYER_TABLE}")
  endif()
  list(APPEND MARVILO_LAYER_${layer}_SOURCES "${CMAKE_SOURCE_DIR}/src/${path}")
endforeach()

# The include check of a set of files against one layer's rule, run before `target` compiles.
function(marvilo_check_layer_includes target layer)
  set(stamp "${CMAKE_BINARY_DIR}/layers/${target}.checked")
  add_custom_command(OUTPUT "${stamp}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/layers"
    COMMAND Python3::Interpreter "${MARVILO_LAYER_CHECK}" includes --table "${MARVILO_LAYER_TABLE}"
            --src "${CMAKE_SOURCE_DIR}/src" --qt-headers "${MARVILO_QT_HEADERS}" --layer ${layer}
            --stamp "${stamp}" ${ARGN}
    DEPENDS ${ARGN} "${MARVILO_LAYER_TABLE}" "${MARVILO_LAYER_CHECK}"
    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
    COMMENT "Checking the includes of ${target} (layer ${layer})"
    VERBATIM)
  add_custom_target(${target}_includes DEPENDS "${stamp}")
  add_dependencies(${target} ${target}_includes)
endfunction()

# marvilo_add_layer(<layer> [EXCLUDE <regex>...] LINK <libraries>...): the static library marvilo_<layer> of
# the layer's sources, linking the libraries of the layers it may see and `LINK`.
function(marvilo_add_layer layer)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "EXCLUDE;LINK")
  set(sources ${MARVILO_LAYER_${layer}_SOURCES})
  foreach(regex IN LISTS arg_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${regex}")
  endforeach()
  set(checked ${sources})
  # Files ending in _win.cpp hold Windows-only roads.
  if(NOT WIN32)
    list(FILTER sources EXCLUDE REGEX "_win\\.(cpp|h)$")
  endif()
  add_library(marvilo_${layer} STATIC ${sources})
  set(below)
  foreach(seen IN LISTS MARVILO_LAYER_${layer}_SEES)
    list(APPEND below marvilo_${seen})
  endforeach()
  target_link_libraries(marvilo_${layer} PUBLIC ${below} ${arg_LINK})
  # The module exports one C entry and nothing else: its own references then bind inside it when it is loaded
  # instead of being looked up across every library of the process, and code nothing reaches is left out.
  set_target_properties(marvilo_${layer} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(NOT MSVC)
    target_compile_options(marvilo_${layer} PRIVATE -ffunction-sections -fdata-sections)
  endif()
  marvilo_check_layer_includes(marvilo_${layer} ${layer} ${checked})
endfunction()

# No folder of src/ includes, through others, a folder that includes it. `MARVILO_ALLOWED_FOLDER_LOOPS` names
# loops still being taken apart (folders sorted, comma-separated).
function(marvilo_check_folder_loops target)
  set(stamp "${CMAKE_BINARY_DIR}/layers/folder-loops.checked")
  set(allowed)
  foreach(loop IN LISTS MARVILO_ALLOWED_FOLDER_LOOPS)
    list(APPEND allowed --allow-loop "${loop}")
  endforeach()
  add_custom_command(OUTPUT "${stamp}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/layers"
    COMMAND Python3::Interpreter "${MARVILO_LAYER_CHECK}" loops --table "${MARVILO_LAYER_TABLE}"
            --src src --stamp "${stamp}" ${allowed}
    DEPENDS ${marvilo_all_sources_absolute} "${MARVILO_LAYER_CHECK}"
    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
    COMMENT "Checking that no folder of src/ includes itself through others"
    VERBATIM)
  add_custom_target(marvilo_folder_loops DEPENDS "${stamp}")
  add_dependencies(${target} marvilo_folder_loops)
endfunction()
set(marvilo_all_sources_absolute ${marvilo_all_sources})
list(TRANSFORM marvilo_all_sources_absolute PREPEND "${CMAKE_SOURCE_DIR}/src/")
