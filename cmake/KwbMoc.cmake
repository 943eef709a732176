# moc reads every header that a source includes, to learn the classes and meta-types that
# Qt's headers declare (a signal argument of a type Qt declares a meta-type, a pointer to
# a QObject class). The headers of the C++ library and of the system declare none of them,
# yet reading them was most of moc's time, again for each of the few hundred files moc
# reads in a build. kwb_lean_moc(), called once after every folder has made its targets,
# runs moc through a small wrapper that passes it only the include folders of this project
# and of Qt; what moc writes is the same.
option(KWB_LEAN_MOC "moc reads only the headers of Qt and of this project" ON)

function(kwb_lean_moc)
  if(NOT KWB_LEAN_MOC OR NOT TARGET Qt5::moc)
    return()
  endif()
  get_target_property(_moc Qt5::moc IMPORTED_LOCATION)
  # The folders kept: this project's source and build folders, and Qt's own (its include
  # folders and the folder of its platform definitions).
  set(_kept ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  foreach(_qt Qt5::Core Qt5::Gui Qt5::Widgets Qt5::DBus Qt5::Network Qt5::Test)
    if(TARGET ${_qt})
      get_target_property(_dirs ${_qt} INTERFACE_INCLUDE_DIRECTORIES)
      list(APPEND _kept ${_dirs})
    endif()
  endforeach()
  set(_roots)
  foreach(_dir IN LISTS _kept)
    string(REGEX REPLACE "/+$" "" _dir "${_dir}")
    list(APPEND _roots ${_dir})
  endforeach()
  list(REMOVE_DUPLICATES _roots)
  set(KWB_MOC_KEPT_PATTERNS "")
  foreach(_dir IN LISTS _roots)
    # A folder inside another kept one needs no pattern of its own.
    set(_inside FALSE)
    foreach(_other IN LISTS _roots)
      string(FIND "${_dir}" "${_other}/" _at)
      if(_at EQUAL 0)
        set(_inside TRUE)
      endif()
    endforeach()
    if(NOT _inside)
      string(APPEND KWB_MOC_KEPT_PATTERNS "    \"-I${_dir}\"|\"-I${_dir}/\"*) set -- \"\$@\" \"\$arg\" ;;\n")
    endif()
  endforeach()
  set(KWB_MOC ${_moc})
  configure_file(${CMAKE_SOURCE_DIR}/cmake/kwb-moc.sh.in ${CMAKE_BINARY_DIR}/kwb-moc.sh @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

  _kwb_targets_of_dir(${CMAKE_SOURCE_DIR} _targets)
  foreach(_t IN LISTS _targets)
    get_target_property(_type ${_t} TYPE)
    if(NOT _type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(_automoc ${_t} AUTOMOC)
    get_target_property(_imported ${_t} IMPORTED)
    if(_automoc AND NOT _imported)
      set_target_properties(${_t} PROPERTIES AUTOMOC_EXECUTABLE ${CMAKE_BINARY_DIR}/kwb-moc.sh)
    endif()
  endforeach()
endfunction()
