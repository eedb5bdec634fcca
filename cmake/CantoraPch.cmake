# Precompiled Qt headers. Most of a file's compile time here is spent reading Qt's headers, the
# same ones in every file; a precompiled header reads them once per target (a library of ours)
# or once per kind of test.
#
# GCC takes a precompiled header only when the Qt module macros (QT_GUI_LIB, QT_WIDGETS_LIB,
# QT_NETWORK_LIB, ...) and the position-independence flags match the file's. -Winvalid-pch, which
# CMake adds, is an error under -Werror: a header that stops matching fails the build by name
# instead of quietly making every file slow again.

# The headers of each Qt module that our files include most; QtCore whole.
set(_CANTORA_PCH_Core <QtCore/QtCore>)
set(_CANTORA_PCH_Gui <QtGui/QColor> <QtGui/QFont> <QtGui/QGuiApplication> <QtGui/QIcon> <QtGui/QImage>
    <QtGui/QMouseEvent> <QtGui/QPainter> <QtGui/QPainterPath> <QtGui/QPixmap> <QtGui/QScreen>)
set(_CANTORA_PCH_Widgets <QtWidgets/QApplication> <QtWidgets/QFrame> <QtWidgets/QHBoxLayout> <QtWidgets/QLabel>
    <QtWidgets/QLineEdit> <QtWidgets/QPushButton> <QtWidgets/QStackedWidget> <QtWidgets/QStyle>
    <QtWidgets/QVBoxLayout> <QtWidgets/QWidget>)
set(_CANTORA_PCH_Network <QtNetwork/QHostAddress> <QtNetwork/QNetworkAccessManager> <QtNetwork/QNetworkReply>
    <QtNetwork/QNetworkRequest> <QtNetwork/QTcpServer> <QtNetwork/QTcpSocket>)
set(_CANTORA_PCH_Test <QtTest/QtTest>)

# C++ files only: the same targets hold C files.
function(_cantora_pch_headers out)
  set(headers "")
  foreach(module ${ARGN})
    foreach(header ${_CANTORA_PCH_${module}})
      if(NOT "$<$<COMPILE_LANGUAGE:CXX>:${header}>" IN_LIST headers)
        list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
      endif()
    endforeach()
  endforeach()
  set(${out} ${headers} PARENT_SCOPE)
endfunction()

# cantora_qt_pch(target module...): the target's C++ files start from a header of its own with the
# given Qt modules' headers (Core Gui Widgets Network Test), each of which the target must link.
# Its files are compiled eight at a time (a unity build), which reads the headers they share once
# per batch; the precompiled header is made only for a target of more than three batches.
function(cantora_qt_pch target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  # A precompiled header costs about what four batches save: fewer batches read the headers.
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH sources files)
  if(files GREATER 24)
    _cantora_pch_headers(headers Core ${ARGN})
    target_precompile_headers(${target} PRIVATE ${headers})
  endif()
endfunction()

# Automoc's collected file is all but empty in a target whose own headers declare no QObject
# (most tests include their own .moc): reading a precompiled header would cost it more than the
# file itself.
function(_cantora_pch_skip_empty_moc target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(src ${sources})
    if(src MATCHES "\\.(h|hpp)$")
      if(NOT IS_ABSOLUTE "${src}")
        set(src "${source_dir}/${src}")
      endif()
      if(EXISTS "${src}")
        file(STRINGS "${src}" objects REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE")
        if(objects)
          return()
        endif()
      endif()
    endif()
  endforeach()
  get_target_property(binary_dir ${target} BINARY_DIR)
  set_source_files_properties("${binary_dir}/${target}_autogen/mocs_compilation.cpp"
    TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# What of `target`'s link libraries changes the macros its files see (as GCC sees them: only what
# is linked publicly passes them on): the Qt modules into `modules_out`, and the -D options that
# libraries found by pkg-config add (libpulse's -D_REENTRANT) into `defines_out`.
function(_cantora_macros_of target modules_out defines_out)
  set(seen "")
  set(modules "")
  set(defines "")
  get_target_property(pending ${target} LINK_LIBRARIES)
  if(NOT pending)
    set(pending "")
  endif()
  while(pending)
    list(POP_FRONT pending item)
    if(item IN_LIST seen OR item MATCHES "^\\$<LINK_ONLY:")
      continue()
    endif()
    # pkg-config's targets are seen only in the folder that made them; its flags are in the cache.
    if(item MATCHES "^PkgConfig::(.+)$" AND NOT TARGET "${item}")
      foreach(option ${${CMAKE_MATCH_1}_CFLAGS_OTHER})
        if(option MATCHES "^-D" AND NOT option IN_LIST defines)
          list(APPEND defines "${option}")
        endif()
      endforeach()
    endif()
    if(NOT TARGET "${item}")
      continue()
    endif()
    list(APPEND seen "${item}")
    if(item MATCHES "^Qt5::(.+)$")
      list(APPEND modules "${CMAKE_MATCH_1}")
    endif()
    get_target_property(options "${item}" INTERFACE_COMPILE_OPTIONS)
    foreach(option ${options})
      if(option MATCHES "^-D" AND NOT option IN_LIST defines)
        list(APPEND defines "${option}")
      endif()
    endforeach()
    get_target_property(next "${item}" INTERFACE_LINK_LIBRARIES)
    if(next)
      list(APPEND pending ${next})
    endif()
  endwhile()
  list(SORT defines)
  set(${modules_out} ${modules} PARENT_SCOPE)
  set(${defines_out} ${defines} PARENT_SCOPE)
endfunction()

# The key of the tests' precompiled header `target` can use, into `out`.
function(_cantora_test_pch_key target out)
  _cantora_macros_of(${target} linked defines)
  # The module macros that decide what Qt's test headers declare; the others do not reach them.
  set(key "")
  foreach(module Gui Widgets Network)
    if(module IN_LIST linked)
      list(APPEND key ${module})
    endif()
  endforeach()
  set(${out} "Core;${key};${defines}" PARENT_SCOPE)
endfunction()

# _cantora_test_pch_donor(name modules defines headers tests): a small target that makes a
# precompiled header of `headers` for `tests`, compiled as they are.
function(_cantora_test_pch_donor donor modules defines headers tests)
  set(source "${CMAKE_BINARY_DIR}/cantora_pch/${donor}.cpp")
  file(WRITE "${source}" "// Builds the tests' precompiled Qt headers.\n")
  add_library(${donor} OBJECT "${source}")
  set_target_properties(${donor} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  set(libs Qt5::Test Qt5::Core)
  foreach(module ${modules})
    list(APPEND libs Qt5::${module})
  endforeach()
  target_link_libraries(${donor} PRIVATE ${libs})
  target_compile_options(${donor} PRIVATE ${defines})
  _cantora_test_flags(${donor})
  target_precompile_headers(${donor} PRIVATE ${headers})
  foreach(test ${tests})
    target_precompile_headers(${test} REUSE_FROM ${donor})
    _cantora_pch_skip_empty_moc(${test})
  endforeach()
endfunction()

# cantora_precompile_test_headers(): called once every test exists. Tests with the same Qt
# modules and -D options share one precompiled header of QtCore, QtTest and the common headers of
# their modules (cantora_test_pch_<modules and options>). Making one costs about what five tests
# save, so the tests of smaller sets share one of QtCore alone per set of -D options (QtCore does
# not look at the module macros), and a set still smaller than five reads its headers itself.
function(cantora_precompile_test_headers)
  get_property(tests GLOBAL PROPERTY CANTORA_TEST_TARGETS)
  set(keys "")
  foreach(test ${tests})
    _cantora_test_pch_key(${test} key)
    string(REGEX REPLACE "[^A-Za-z0-9]+" "_" suffix "${key}")
    string(REGEX REPLACE "_$" "" suffix "${suffix}")
    set_property(GLOBAL APPEND PROPERTY "_CANTORA_PCH_GROUP_${suffix}" ${test})
    set_property(GLOBAL PROPERTY "_CANTORA_PCH_KEY_${suffix}" "${key}")
    if(NOT suffix IN_LIST keys)
      list(APPEND keys ${suffix})
    endif()
  endforeach()
  set(small_sets "")
  foreach(suffix ${keys})
    get_property(members GLOBAL PROPERTY "_CANTORA_PCH_GROUP_${suffix}")
    get_property(key GLOBAL PROPERTY "_CANTORA_PCH_KEY_${suffix}")
    set(modules "")
    set(defines "")
    foreach(item ${key})
      if(item MATCHES "^-D")
        list(APPEND defines "${item}")
      elseif(NOT item STREQUAL "Core")
        list(APPEND modules "${item}")
      endif()
    endforeach()
    list(LENGTH members count)
    if(count GREATER_EQUAL 5)
      _cantora_pch_headers(headers Core ${modules} Test)
      _cantora_test_pch_donor(cantora_test_pch_${suffix} "${modules}" "${defines}" "${headers}" "${members}")
    else()
      string(REGEX REPLACE "[^A-Za-z0-9]+" "_" set_suffix "Core_only;${defines}")
      string(REGEX REPLACE "_$" "" set_suffix "${set_suffix}")
      set_property(GLOBAL APPEND PROPERTY "_CANTORA_PCH_GROUP_${set_suffix}" ${members})
      set_property(GLOBAL PROPERTY "_CANTORA_PCH_DEFINES_${set_suffix}" "${defines}")
      if(NOT set_suffix IN_LIST small_sets)
        list(APPEND small_sets ${set_suffix})
      endif()
    endif()
  endforeach()
  foreach(suffix ${small_sets})
    get_property(members GLOBAL PROPERTY "_CANTORA_PCH_GROUP_${suffix}")
    get_property(defines GLOBAL PROPERTY "_CANTORA_PCH_DEFINES_${suffix}")
    list(LENGTH members count)
    if(count GREATER_EQUAL 5)
      _cantora_pch_headers(headers Core)
      _cantora_test_pch_donor(cantora_test_pch_${suffix} "" "${defines}" "${headers}" "${members}")
    endif()
  endforeach()
endfunction()
