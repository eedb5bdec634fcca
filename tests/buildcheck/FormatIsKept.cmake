# cmake -DCANTORA_SOURCE_DIR=<tree> -DCLANG_FORMAT=<program> -P FormatIsKept.cmake
# Fails, naming each file, when a tracked C or C++ source differs from what the root
# .clang-format makes of it. The format is that of Debian 12's clang-format (version 14): another
# version formats some constructs differently, so it is refused rather than trusted.
foreach(var CANTORA_SOURCE_DIR CLANG_FORMAT)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set: install clang-format (tools/test does) and configure again")
  endif()
endforeach()

execute_process(COMMAND "${CLANG_FORMAT}" --version
  RESULT_VARIABLE result OUTPUT_VARIABLE version ERROR_VARIABLE version)
if(NOT result EQUAL 0 OR NOT version MATCHES "clang-format version 14\\.")
  message(FATAL_ERROR "${CLANG_FORMAT} is not clang-format 14 (Debian 12's): ${version}")
endif()

# The files Git tracks; in a tree without Git data, every such file outside the build folders.
set(extensions c cpp h hpp)
set(files "")
if(EXISTS "${CANTORA_SOURCE_DIR}/.git")
  set(patterns "")
  foreach(ext ${extensions})
    list(APPEND patterns "*.${ext}")
  endforeach()
  execute_process(COMMAND git -c core.quotepath=off ls-files -- ${patterns}
    WORKING_DIRECTORY "${CANTORA_SOURCE_DIR}"
    RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "git ls-files failed: ${error}")
  endif()
  string(REGEX REPLACE "\n$" "" listing "${listing}")
  string(REPLACE "\n" ";" files "${listing}")
else()
  set(patterns "")
  foreach(ext ${extensions})
    list(APPEND patterns "${CANTORA_SOURCE_DIR}/*.${ext}")
  endforeach()
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${CANTORA_SOURCE_DIR}" ${patterns})
  foreach(file ${found})
    if(NOT file MATCHES "^build")
      list(APPEND files "${file}")
    endif()
  endforeach()
endif()
list(LENGTH files count)
if(count EQUAL 0)
  message(FATAL_ERROR "no source files found under ${CANTORA_SOURCE_DIR}")
endif()

# One run over every file; each finding names its file at the start of a line.
execute_process(COMMAND "${CLANG_FORMAT}" --dry-run --Werror "--style=file:${CANTORA_SOURCE_DIR}/.clang-format" ${files}
  WORKING_DIRECTORY "${CANTORA_SOURCE_DIR}"
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(differing "")
foreach(file ${files})
  string(REGEX REPLACE "([][+.*()^$?|\\{}])" "\\\\\\1" pattern "${file}")
  if(err MATCHES "(^|\n)${pattern}:[0-9]+:[0-9]+: ")
    list(APPEND differing "${file}")
  endif()
endforeach()
list(LENGTH differing bad)
if(bad GREATER 0)
  string(REPLACE ";" "\n  " text "${differing}")
  message(FATAL_ERROR "${bad} of ${count} source files differ from the root .clang-format "
                      "(clang-format -i --style=file FILE formats one):\n  ${text}")
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "clang-format failed (${result}):\n${err}")
endif()
message(STATUS "all ${count} source files are formatted")
