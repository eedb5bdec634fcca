# cantora_add_test(NAME name SOURCES ... [LIBS ...] [GUI] [AUDIO] [NET] [TIMEOUT seconds])
# Registers one QtTest executable with labels and a time-out. GUI tests run on the
# offscreen platform so they need no display.
function(cantora_add_test)
  cmake_parse_arguments(T "GUI;AUDIO;NET" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_NAME OR NOT T_SOURCES)
    message(FATAL_ERROR "cantora_add_test needs NAME and SOURCES")
  endif()
  # Only for work in progress: a tree may skip tests whose sources are not written yet.
  if(CANTORA_SKIP_MISSING_TESTS)
    foreach(src ${T_SOURCES})
      if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${src})
        message(WARNING "skipping ${T_NAME}: ${src} missing")
        return()
      endif()
    endforeach()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CANTORA_TEST_BIN_DIR})
  target_link_libraries(${T_NAME} PRIVATE Qt5::Test ${T_LIBS})
  cantora_warnings(${T_NAME})
  target_compile_definitions(${T_NAME} PRIVATE
    CANTORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    CANTORA_BIN_DIR="${CANTORA_BIN_DIR}"
    CANTORA_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})

  set(labels ${T_LABELS})
  set(env "")
  if(T_GUI)
    list(APPEND labels GUI)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  if(T_AUDIO)
    list(APPEND labels AUDIO)
  endif()
  if(T_NET)
    list(APPEND labels NET)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${labels}"
    ENVIRONMENT "${env}")
endfunction()
