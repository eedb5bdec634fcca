# cantora_check_listed(): stops the configure step when a file that would be built is listed
# nowhere, so a test or a source written but forgotten in a CMakeLists.txt never goes quietly
# unbuilt. Called once, at the end of the top-level CMakeLists.txt, when every folder has added
# its targets: a file counts as listed when any target of the tree names it among its sources,
# whichever CMakeLists.txt added it.
#   - every tests/**/tst_*.cpp
#   - every source file (.c .cpp .h .hpp .ui .qrc) under the product folders
# The globs only look for files; they never choose what is built. CONFIGURE_DEPENDS runs the
# check again at the next build when a file appears.
set(CANTORA_PRODUCT_FOLDERS app playback extension uninstaller framework platform plugins tools)

# Collects into `out` the absolute path of every source of every target in `dir` and below.
function(_cantora_listed_sources dir out)
  set(found "")
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(target_dir ${target} SOURCE_DIR)
    set(sources "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(sources ${target} SOURCES)
    endif()
    get_target_property(interface_sources ${target} INTERFACE_SOURCES)
    foreach(src ${sources} ${interface_sources})
      if(src MATCHES "NOTFOUND$" OR src MATCHES "\\$<")
        continue()
      endif()
      if(NOT IS_ABSOLUTE "${src}")
        set(src "${target_dir}/${src}")
      endif()
      get_filename_component(src "${src}" REALPATH)
      list(APPEND found "${src}")
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _cantora_listed_sources("${sub}" sub_found)
    list(APPEND found ${sub_found})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(cantora_check_listed)
  _cantora_listed_sources("${CMAKE_SOURCE_DIR}" listed)
  list(REMOVE_DUPLICATES listed)

  set(patterns "${CMAKE_SOURCE_DIR}/tests/tst_*.cpp")
  foreach(folder ${CANTORA_PRODUCT_FOLDERS})
    foreach(ext c cpp h hpp ui qrc)
      list(APPEND patterns "${CMAKE_SOURCE_DIR}/${folder}/*.${ext}")
    endforeach()
  endforeach()
  file(GLOB_RECURSE candidates LIST_DIRECTORIES false CONFIGURE_DEPENDS ${patterns})

  set(unlisted "")
  foreach(file ${candidates})
    get_filename_component(real "${file}" REALPATH)
    list(FIND listed "${real}" at)
    if(at EQUAL -1)
      file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${file}")
      list(APPEND unlisted "${rel}")
    endif()
  endforeach()
  if(unlisted)
    list(SORT unlisted)
    string(REPLACE ";" "\n  " text "${unlisted}")
    message(FATAL_ERROR "These files are listed in no CMakeLists.txt, so they would never be built; "
                        "list each among the sources of its target:\n  ${text}")
  endif()
endfunction()
