# cmake -DCANTORA_SOURCE_DIR=<tree> -DWORK_DIR=<scratch> [-DSEED_BUILD_DIR=<build>] -P ConfigureRefusesUnlisted.cmake
# Copies the tree (without build folders or Git data), adds an unlisted test source, an
# unlisted product source and a test with a misspelt label, configures the copy, and fails
# unless configure fails with exactly two errors: the label, and a list of exactly the two files.
# With SEED_BUILD_DIR (a build of the same tree that has configured), the copy configures as a
# developer's build does when a file appears: once more, over that build's cache and compiler
# description. That spares the compiler and library probing (a few dozen try_compile runs);
# the checks under test run in every configure.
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

if(SEED_BUILD_DIR AND EXISTS "${SEED_BUILD_DIR}/CMakeCache.txt"
   AND IS_DIRECTORY "${SEED_BUILD_DIR}/CMakeFiles/${CMAKE_VERSION}")
  # Entries that name the seed's own folders are left out, each with its comment lines:
  # configure sets them for the copy.
  file(READ "${SEED_BUILD_DIR}/CMakeCache.txt" cache)
  foreach(folder "${SEED_BUILD_DIR}" "${CANTORA_SOURCE_DIR}")
    string(REGEX REPLACE "([][+.*()^$?|\\{}])" "\\\\\\1" pattern "${folder}")
    string(REGEX REPLACE "(//[^\n]*\n)*[^\n]*${pattern}[^\n]*\n" "" cache "${cache}")
  endforeach()
  file(WRITE "${WORK_DIR}/build/CMakeCache.txt" "${cache}")
  file(COPY "${SEED_BUILD_DIR}/CMakeFiles/${CMAKE_VERSION}" DESTINATION "${WORK_DIR}/build/CMakeFiles")
endif()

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
# Nothing else failed (a cache the copy could not read, a file of the tree itself named).
string(REGEX MATCHALL "CMake Error" errors "${text}")
list(LENGTH errors error_count)
if(NOT error_count EQUAL 2)
  list(APPEND failures "configure reported ${error_count} errors, not 2")
endif()
if(NOT text MATCHES "of its target:\n+ +app/shell/Unlisted\\.cpp\n +tests/shell/tst_unlisted\\.cpp\nCall Stack")
  list(APPEND failures "configure did not list exactly the two unlisted files")
endif()
if(failures)
  message(FATAL_ERROR "${failures}\n--- configure said:\n${text}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "configure refused the unlisted test, the unlisted source and the unknown label")
