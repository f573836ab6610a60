# The layer check: every file of a layer includes only headers of its own folders and of the layers it links.
#
#   cmake -DRULES=<rules file> -DSOURCE_DIR=<source tree> -P check_layers.cmake
#
# The rules file (written by CMakeLists.txt's tovrick_layer) sets LAYER_NAMES, LAYER_ROOTS (every include root a
# layer owns: "core", "script", ...) and per layer LAYER_<name>_FOLDERS (its folders under SOURCE_DIR) and
# LAYER_<name>_SEES (the roots it may include); a folder of one layer may hold another layer's folder, whose files
# are checked as that layer's. An include "<root>/..." of a root the layer does not see, an include that climbs out
# of the include roots ("../"), and one through the source tree ("engine/...") are reported with the file and the
# header, and the check fails.
cmake_minimum_required(VERSION 3.25)
include(${RULES})
include(${CMAKE_CURRENT_LIST_DIR}/layer_files.cmake)

set(all_folders "")
foreach(layer ${LAYER_NAMES})
  list(APPEND all_folders ${LAYER_${layer}_FOLDERS})
endforeach()

set(violations "")
foreach(layer ${LAYER_NAMES})
  foreach(folder ${LAYER_${layer}_FOLDERS})
    file(GLOB_RECURSE files ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
    # A subfolder that is a layer of its own is checked as that layer.
    layer_drop_nested(files ${SOURCE_DIR} ${folder} ${all_folders})
    foreach(file ${files})
      file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
      file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
      foreach(line ${lines})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
        string(REGEX MATCH "^[^/]+" root "${header}")
        set(reason "")
        if(header MATCHES "(^|/)\\.\\./")
          set(reason "climbs out of the include roots")
        elseif(root STREQUAL "engine")
          set(reason "reaches through the source tree")
        elseif(header MATCHES "/" AND root IN_LIST LAYER_ROOTS AND NOT root IN_LIST LAYER_${layer}_SEES)
          set(reason "not among what ${layer} stands on (${LAYER_${layer}_SEES})")
        endif()
        if(reason)
          string(REPLACE ";" " " reason "${reason}")
          string(APPEND violations "  ${shown} includes \"${header}\": ${reason}\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "A layer includes a header of a layer it does not stand on:\n${violations}"
    "Declare a hook in the lower layer and install it from the higher one, or move the code to the layer it is "
    "about.")
endif()
