# Which files of a layer's folder are the layer's own: a folder of one layer may hold another layer's folder, whose
# files belong to that layer. Shared by CMakeLists.txt (what a library builds) and check_layers.cmake (what the
# check holds to a layer's links).
#
#   layer_drop_nested(<list variable> <source tree> <folder> <every layer's folders...>)
#
# removes from the list the files that lie in a layer folder nested inside <folder>.
function(layer_drop_nested files_var source_dir folder)
  set(files ${${files_var}})
  foreach(inner ${ARGN})
    string(FIND "${inner}" "${folder}/" at)
    if(at EQUAL 0)
      set(kept "")
      foreach(file ${files})
        string(FIND "${file}" "${source_dir}/${inner}/" inside)
        if(NOT inside EQUAL 0)
          list(APPEND kept ${file})
        endif()
      endforeach()
      set(files ${kept})
    endif()
  endforeach()
  set(${files_var} ${files} PARENT_SCOPE)
endfunction()
