# cmake -DCANTORA_SOURCE_DIR=<tree> -DWORK_DIR=<scratch> [-DSEED_BUILD_DIR=<build>] -P ConfigureRefusesUnlisted.cmake
# Copies the tree (without build folders or Git data) and adds to it, each a mistake configure
# must refuse by name:
#   - an unlisted test source and an unlisted product source (one error listing exactly the two)
#   - a test with a misspelt label given to cantora_add_test
#   - a tst_ program that no add_test runs
#   - misspelt labels set afterwards, by set_tests_properties and by set_property
#   - a folder that registers a test with add_test alone, so that nothing checks its labels
# then configures the copy, and fails unless configure fails with exactly those six errors.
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
     "cantora_add_test(NAME tst_misspelt_label SOURCES tst_exeinfoconfig.cpp LIBS cantora_core LABELS THREADS AUDI0)\n"
     "add_executable(tst_never_run tst_exeinfoconfig.cpp)\n"
     "target_link_libraries(tst_never_run PRIVATE cantora_core Qt5::Test)\n"
     "add_test(NAME tst_relabelled COMMAND tst_exeinfoconfig)\n"
     "set_tests_properties(tst_relabelled PROPERTIES LABELS \"GUI;AUIDO\")\n"
     "set_property(TEST tst_exeinfoconfig APPEND PROPERTY LABELS THREDS)\n")
file(MAKE_DIRECTORY "${copy}/tests/unchecked")
file(WRITE "${copy}/tests/unchecked/CMakeLists.txt" "add_test(NAME tst_unchecked COMMAND true)\n")
file(APPEND "${copy}/tests/CMakeLists.txt" "add_subdirectory(unchecked)\n")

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
# CMake wraps long messages at spaces: compare with every run of blanks as one space.
string(REGEX REPLACE "[ \n]+" " " flat "${text}")
foreach(expected "tests/shell/tst_unlisted.cpp" "app/shell/Unlisted.cpp"
                 "test tst_misspelt_label (tests/shell): unknown label AUDI0"
                 "make each with cantora_add_test: tst_never_run"
                 "test tst_relabelled (tests/shell): unknown label AUIDO"
                 "test tst_exeinfoconfig (tests/shell): unknown label THREDS"
                 "call cantora_check_test_labels(): tests/unchecked ")
  string(FIND "${flat}" "${expected}" at)
  if(at EQUAL -1)
    list(APPEND failures "configure did not name ${expected}")
  endif()
endforeach()
# Nothing else failed (a cache the copy could not read, a file of the tree itself named).
string(REGEX MATCHALL "CMake Error" errors "${text}")
list(LENGTH errors error_count)
if(NOT error_count EQUAL 6)
  list(APPEND failures "configure reported ${error_count} errors, not 6")
endif()
if(NOT text MATCHES "of its target:\n+ +app/shell/Unlisted\\.cpp\n +tests/shell/tst_unlisted\\.cpp\nCall Stack")
  list(APPEND failures "configure did not list exactly the two unlisted files")
endif()
if(failures)
  string(REPLACE ";" "\n" failures "${failures}")
  message(FATAL_ERROR "${failures}\n--- configure said:\n${text}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "configure refused the unlisted files, the unknown labels however set, the program no test "
               "runs and the folder whose labels nothing checks")
