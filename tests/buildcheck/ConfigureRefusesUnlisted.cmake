# cmake -DCANTORA_SOURCE_DIR=<tree> -DWORK_DIR=<scratch> -P ConfigureRefusesUnlisted.cmake
# Copies the tree (without build folders or Git data), adds an unlisted test source, an
# unlisted product source and a test with a misspelt label, configures the copy, and fails
# unless configure fails and names all three.
foreach(var CANTORA_SOURCE_DIR WORK_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
set(copy "${WORK_DIR}/tree")
file(MAKE_DIRECTORY "${copy}")
file(GLOB top RELATIVE "${CANTORA_SOURCE_DIR}" "${CANTORA_SOURCE_DIR}/*")
foreach(entry ${top})
  if(entry MATCHES "^build" OR entry STREQUAL ".git")
    continue()
  endif()
  file(COPY "${CANTORA_SOURCE_DIR}/${entry}" DESTINATION "${copy}")
endforeach()

file(WRITE "${copy}/tests/shell/tst_unlisted.cpp" "// written, never listed\n")
file(WRITE "${copy}/app/shell/Unlisted.cpp" "// written, never listed\n")
file(APPEND "${copy}/tests/shell/CMakeLists.txt"
     "cantora_add_test(NAME tst_misspelt_label SOURCES tst_exeinfoconfig.cpp LIBS cantora_core LABELS THREADS AUDI0)\n")

execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${copy}" -B "${WORK_DIR}/build" -DCMAKE_BUILD_TYPE=Release
  RESULT_VARIABLE result
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
set(text "${out}\n${err}")

set(failures "")
if(result EQUAL 0)
  list(APPEND failures "configure succeeded")
endif()
foreach(expected "tests/shell/tst_unlisted.cpp" "app/shell/Unlisted.cpp"
                 "cantora_add_test(tst_misspelt_label): unknown label AUDI0")
  string(FIND "${text}" "${expected}" at)
  if(at EQUAL -1)
    list(APPEND failures "configure did not name ${expected}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}\n--- configure said:\n${text}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "configure refused the unlisted test, the unlisted source and the unknown label")
