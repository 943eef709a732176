# Common helpers: desktop services, small helpers, package queries, system and executable
# information. The tests build the helpers' sources themselves, so they depend on nothing
# else of the core library.
set(_helpers_dir ${CMAKE_CURRENT_LIST_DIR}/../../src/frontend/core)
function(kwb_helpers_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;HELPERS;LIBS;LABELS;ENV" ${ARGN})
  set(_helper_sources)
  foreach(_h IN LISTS ARG_HELPERS)
    list(APPEND _helper_sources ${_helpers_dir}/${_h})
  endforeach()
  kwb_add_test(${name} SOURCES ${ARG_SOURCES} ${_helper_sources} LIBS ${ARG_LIBS} LABELS ${ARG_LABELS} ENV ${ARG_ENV})
  target_include_directories(${name} PRIVATE ${_helpers_dir})
endfunction()

kwb_helpers_test(tst_desktopservices SOURCES tst_desktopservices.cpp HELPERS desktopservices.cpp
                 LIBS Qt5::DBus LABELS dbus)
kwb_helpers_test(tst_commonhelpers SOURCES tst_commonhelpers.cpp HELPERS commonhelpers.cpp
                 LIBS Qt5::Widgets Qt5::Xml LABELS unit gui)
kwb_helpers_test(tst_packagequeries SOURCES tst_packagequeries.cpp HELPERS packagequeries.cpp commonhelpers.cpp
                 LIBS Qt5::Widgets Qt5::Xml LABELS unit)
kwb_helpers_test(tst_systeminfo SOURCES tst_systeminfo.cpp HELPERS systeminfo.cpp
                 LIBS lyrcore Qt5::Concurrent LABELS unit)
kwb_helpers_test(tst_exeinfo SOURCES tst_exeinfo.cpp HELPERS exeinfo.cpp LIBS kwb_common LABELS unit)
