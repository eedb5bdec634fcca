# cantora_add_test(NAME name SOURCES file... [LIBS target...] [GUI] [AUDIO] [NET]
#                  [TIMEOUT seconds] [LABELS label...] [NO_RACE_DETECTOR reason])
# Registers one QtTest executable (built into tests-bin/) as a ctest test of the same name.
#   NAME     the executable's and the test's name (required)
#   SOURCES  its source files, relative to the calling folder; each must exist (required)
#   LIBS     libraries to link besides Qt5::Test
#   GUI      needs a GUI: runs on the offscreen platform, so no display is needed; label GUI
#   AUDIO    plays into a real sound server (tools/test starts a null sink); label AUDIO
#   NET      talks to a loopback server; label NET. Its main is wrapped so that the process
#            ends as the program does once main returns, without global destructors, beside
#            which Qt's network threads may still be ending (tests/support/QuickExitMain.cpp)
#   TIMEOUT  seconds before ctest stops the test (60 when not given; three times as long in a
#            sanitizer tree)
#   LABELS   further ctest labels: THREADS (a test written about threads of ours; the
#            ThreadSanitizer run takes every test, labelled or not), or GUI, AUDIO,
#            NET as the flags above; any other label stops the configure step, so a misspelt
#            one cannot quietly take a test out of a run
#   NO_RACE_DETECTOR  the thread-sanitizer tree registers the test but does not run it (ctest
#            shows it as disabled); the reason, in words, is required and stays in the line
# Anything else is a mistake and stops the configure step, so a misspelt keyword cannot
# silently turn into a source file or drop a label.
#
#
# cantora_add_test_run(NAME name OF test [ARGS arg...] [ENVIRONMENT var=value...])
# Registers one more run of a test made by cantora_add_test: the same program with further
# arguments or variables (a locale, a scale factor, another sound server). It takes the test's
# time limit, labels, environment (the closed service origins, the race detector's options) and
# its place in the thread-sanitizer run; ENVIRONMENT comes after, so it wins.
#
# When the folder's CMakeLists.txt has been read, every test it registered (by this function or
# by add_test) has its labels checked against the same list, however they were set. A tst_*
# program built any other way stops the configure step (cantora_check_listed), so none is built
# unrun. Once every test exists, cantora_precompile_test_headers gives them precompiled headers.
if(CMAKE_VERSION VERSION_LESS 3.19)
  message(FATAL_ERROR "CMake 3.19 or newer is needed (deferred checks of each test folder)")
endif()
include(CantoraPch)

set(CANTORA_TEST_LABELS THREADS GUI AUDIO NET)

# What every test program and the test programs' precompiled headers are compiled with.
function(_cantora_test_flags target)
  cantora_warnings(${target})
  target_compile_definitions(${target} PRIVATE
    CANTORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    CANTORA_BIN_DIR="${CANTORA_BIN_DIR}"
    CANTORA_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")
  # A test's own code is a driver: optimising it costs build time (a quarter of each test file's
  # compile at -O1) and buys nothing, while the code under test (the libraries) keeps the build
  # type's optimisation.
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O0>)
endfunction()

# cantora_check_test_labels(): checks the labels of every test of the calling folder once the
# folder's CMakeLists.txt has been read. cantora_add_test calls it; a folder that registers tests
# with add_test alone calls it itself, or the configure step stops.
function(cantora_check_test_labels)
  get_property(armed DIRECTORY PROPERTY CANTORA_TEST_CHECK_ARMED)
  if(NOT armed)
    set_property(DIRECTORY PROPERTY CANTORA_TEST_CHECK_ARMED TRUE)
    cmake_language(DEFER CALL _cantora_finish_test_folder)
  endif()
endfunction()

function(_cantora_finish_test_folder)
  get_property(tests DIRECTORY PROPERTY TESTS)
  file(RELATIVE_PATH folder "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  foreach(test ${tests})
    get_test_property(${test} LABELS labels)
    if(NOT labels)
      continue()
    endif()
    foreach(label ${labels})
      if(NOT label IN_LIST CANTORA_TEST_LABELS)
        message(SEND_ERROR "test ${test} (${folder}): unknown label ${label} "
                           "(known: ${CANTORA_TEST_LABELS})")
      endif()
    endforeach()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY CANTORA_CHECKED_TEST_FOLDERS "${CMAKE_CURRENT_SOURCE_DIR}")
endfunction()

function(cantora_add_test)
  cmake_parse_arguments(T "GUI;AUDIO;NET" "NAME;TIMEOUT;NO_RACE_DETECTOR" "SOURCES;LIBS;LABELS" ${ARGN})
  if(T_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "cantora_add_test(${T_NAME}): unknown arguments ${T_UNPARSED_ARGUMENTS} (known: NAME SOURCES LIBS GUI AUDIO NET TIMEOUT LABELS NO_RACE_DETECTOR)")
  endif()
  if(T_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "cantora_add_test(${T_NAME}): no value after ${T_KEYWORDS_MISSING_VALUES}")
  endif()
  if(NOT T_NAME OR NOT T_SOURCES)
    message(FATAL_ERROR "cantora_add_test needs NAME and SOURCES")
  endif()
  # Labels are checked with every other test's once the folder has been read.
  if(T_TIMEOUT AND NOT T_TIMEOUT MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "cantora_add_test(${T_NAME}): TIMEOUT must be a number of seconds, not ${T_TIMEOUT}")
  endif()
  # A keyword this function does not know lands inside the list before it; catch it there
  # rather than as a missing file or an unknown library.
  set(keywords "NAME SOURCES LIBS GUI AUDIO NET TIMEOUT LABELS NO_RACE_DETECTOR")
  foreach(item ${T_SOURCES} ${T_LIBS})
    if(item MATCHES "^[A-Z][A-Z0-9_]*$" AND NOT TARGET ${item})
      message(FATAL_ERROR "cantora_add_test(${T_NAME}): unknown keyword ${item} (known: ${keywords})")
    endif()
  endforeach()
  foreach(src ${T_SOURCES})
    if(NOT IS_ABSOLUTE ${src})
      set(src ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endif()
    if(NOT EXISTS ${src})
      message(FATAL_ERROR "cantora_add_test(${T_NAME}): source ${src} does not exist")
    endif()
  endforeach()

  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CANTORA_TEST_BIN_DIR})
  target_link_libraries(${T_NAME} PRIVATE Qt5::Test ${T_LIBS})
  _cantora_test_flags(${T_NAME})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  # The check target builds every test before it runs them.
  set_property(GLOBAL APPEND PROPERTY CANTORA_TEST_TARGETS ${T_NAME})
  cantora_check_test_labels()

  set(labels ${T_LABELS})
  # No test may reach a public host: every outside service points at a closed loopback port
  # unless the test names its own server.
  set(env "")
  foreach(var CANTORA_AI_ORIGIN CANTORA_IPINFO_ORIGIN CANTORA_ANALYTICS_ORIGIN CANTORA_UPDATE_ORIGIN
              CANTORA_CONFIG_ORIGIN CANTORA_UPLOAD_ORIGIN)
    list(APPEND env "${var}=http://127.0.0.1:9")
  endforeach()
  if(CANTORA_SANITIZE STREQUAL "thread")
    list(APPEND env "TSAN_OPTIONS=${CANTORA_TSAN_OPTIONS}")
  endif()
  if(T_GUI)
    list(APPEND labels GUI)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  if(T_AUDIO)
    list(APPEND labels AUDIO)
  endif()
  if(T_NET)
    list(APPEND labels NET)
    target_link_libraries(${T_NAME} PRIVATE cantora_quick_exit)
    target_link_options(${T_NAME} PRIVATE "LINKER:--wrap=main")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  # A sanitizer slows every instruction and allocation down several times over (more on a
  # loaded machine); ctest's limit only catches a test that hangs, so it grows with it.
  if(CANTORA_SANITIZE)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${labels}"
    ENVIRONMENT "${env}")
  if(T_NO_RACE_DETECTOR AND CANTORA_SANITIZE STREQUAL "thread")
    set_tests_properties(${T_NAME} PROPERTIES DISABLED TRUE)
  endif()
endfunction()

function(cantora_add_test_run)
  cmake_parse_arguments(R "" "NAME;OF" "ARGS;ENVIRONMENT" ${ARGN})
  if(R_UNPARSED_ARGUMENTS OR R_KEYWORDS_MISSING_VALUES OR NOT R_NAME OR NOT R_OF)
    message(FATAL_ERROR "cantora_add_test_run(${R_NAME}): needs NAME and OF, takes ARGS and "
                        "ENVIRONMENT (got ${ARGN})")
  endif()
  if(NOT TEST ${R_OF})
    message(FATAL_ERROR "cantora_add_test_run(${R_NAME}): ${R_OF} is no test of this folder")
  endif()
  add_test(NAME ${R_NAME} COMMAND ${R_OF} ${R_ARGS})
  foreach(property TIMEOUT LABELS ENVIRONMENT DISABLED)
    get_test_property(${R_OF} ${property} value)
    if(NOT value)
      set(value "")
    endif()
    if(property STREQUAL "ENVIRONMENT")
      list(APPEND value ${R_ENVIRONMENT})
    endif()
    if(value)
      set_tests_properties(${R_NAME} PROPERTIES ${property} "${value}")
    endif()
  endforeach()
endfunction()
