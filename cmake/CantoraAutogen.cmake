# Qt's code generators run per target: a target with AUTOMOC on gets a generator step of its own
# (a CMake process that reads every file, plus a compiler run for the predefined macros) and a
# collected file to compile, even when nothing in it needs moc. About a quarter of the tree's
# targets (the programs' thin mains, plain helpers, most benchmarks) declare no QObject.
#
# cantora_trim_autogen(): called once every target exists. Turns AUTOMOC, AUTOUIC and AUTORCC off
# for each target none of whose files (its listed sources and headers, and the header beside each
# source, which automoc reads too) declares a meta-object, includes a moc or ui_ file, or is a
# .ui, .qrc or .ts file. A target whose sources cannot all be read (generated, or set through a
# generator expression) keeps them on. Switching off wrongly cannot pass unnoticed: the build
# then fails to link the missing meta-object.
set(_CANTORA_AUTOGEN_NEED
    "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA|Q_INTERFACES|#[ \t]*include[ \t]*[\"<](ui_|moc_|[^\">]*\\.moc[\">])")

function(_cantora_needs_autogen target out)
  set(${out} TRUE PARENT_SCOPE)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  if(NOT sources)
    return()
  endif()
  set(files "")
  foreach(src ${sources})
    if(src MATCHES "\\$<" OR src MATCHES "\\.(ui|qrc|ts)$")
      return()
    endif()
    if(NOT IS_ABSOLUTE "${src}")
      set(src "${source_dir}/${src}")
    endif()
    if(NOT EXISTS "${src}")
      return()
    endif()
    list(APPEND files "${src}")
    if(src MATCHES "^(.*)\\.(c|cc|cpp|cxx)$")
      foreach(ext h hh hpp hxx)
        if(EXISTS "${CMAKE_MATCH_1}.${ext}")
          list(APPEND files "${CMAKE_MATCH_1}.${ext}")
        endif()
      endforeach()
    endif()
  endforeach()
  foreach(file ${files})
    file(STRINGS "${file}" hits REGEX "${_CANTORA_AUTOGEN_NEED}")
    if(hits)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

function(_cantora_trim_autogen_in dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(automoc ${target} AUTOMOC)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
       OR NOT automoc)
      continue()
    endif()
    _cantora_needs_autogen(${target} needed)
    if(NOT needed)
      set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _cantora_trim_autogen_in("${sub}")
  endforeach()
endfunction()

function(cantora_trim_autogen)
  _cantora_trim_autogen_in("${CMAKE_SOURCE_DIR}")
endfunction()
