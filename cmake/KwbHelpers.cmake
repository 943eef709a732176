# Small helpers shared by every folder of the build.

# kwb_add_subsystem(<name> [DEPS <targets>...])
# One static library per folder, named kwb_<name>, from every source file directly in the
# folder (new files are picked up when the build runs; subfolders add their own targets). A folder with no sources yet gives an
# interface library so that dependents already link against it.
function(kwb_add_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
    ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  set(_has_cpp FALSE)
  foreach(_f IN LISTS _srcs)
    if(_f MATCHES "\\.cpp$")
      set(_has_cpp TRUE)
    endif()
  endforeach()
  if(_has_cpp)
    add_library(kwb_${name} STATIC ${_srcs})
    target_include_directories(kwb_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/..)
    target_link_libraries(kwb_${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(kwb_${name} INTERFACE)
    target_include_directories(kwb_${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/..)
    target_link_libraries(kwb_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# kwb_add_test(<name> SOURCES <files relative to the calling fragment>... [LIBS <targets>...] [LABELS <labels>...]
#              [TIMEOUT <seconds>] [ENV <VAR=value>...])
# A QtTest program run by ctest in its own HOME (fresh per run, XDG folders inside it)
# on its own private session bus, where our daemon is started on demand.
# Labels: unit, dbus, wine, x11, gui. "gui" tests draw with the offscreen platform.
function(kwb_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  set(_sources)
  foreach(_s IN LISTS ARG_SOURCES)
    if(IS_ABSOLUTE ${_s})
      list(APPEND _sources ${_s})
    else()
      list(APPEND _sources ${CMAKE_CURRENT_LIST_DIR}/${_s})
    endif()
  endforeach()
  # The first source is the test itself. Further C++ sources are fixtures that several tests
  # share: each is compiled once for each set of libraries it is used with, into an object
  # library that those tests link (with its header, which moc reads there).
  list(POP_FRONT _sources _main)
  set(_own ${_main})
  set(_fixtures)
  foreach(_s IN LISTS _sources)
    if(_s MATCHES "\\.cpp$")
      get_filename_component(_s ${_s} ABSOLUTE)
      string(MD5 _key "${_s};${ARG_LIBS}")
      string(SUBSTRING ${_key} 0 8 _key)
      get_filename_component(_base ${_s} NAME_WE)
      set(_fixture kwb_fixture_${_base}_${_key})
      if(NOT TARGET ${_fixture})
        add_library(${_fixture} OBJECT ${_s})
        target_link_libraries(${_fixture} PUBLIC Qt5::Test kwb_testsupport ${ARG_LIBS})
      endif()
      list(APPEND _fixtures ${_fixture})
    elseif(_s MATCHES "\\.h$")
      string(REGEX REPLACE "\\.h$" ".cpp" _cpp ${_s})
      if(NOT _cpp IN_LIST _sources)
        list(APPEND _own ${_s})
      endif()
    else()
      list(APPEND _own ${_s})
    endif()
  endforeach()
  add_executable(${name} ${_own})
  # The embedded resources are an object library: linked directly, so they are always in.
  target_link_libraries(${name} PRIVATE Qt5::Test kwb_testsupport kwb_resources ${ARG_LIBS} ${_fixtures})
  add_test(NAME ${name}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/support/run-test.sh ${CMAKE_BINARY_DIR}/testhome/${name}
            $<TARGET_FILE:${name}>)
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  # ctest starts the tests of highest cost first (until it has run them once and knows
  # their times), so that a long test does not start last on a machine with few cores and
  # keep the run going alone. Long tests are those with a long time limit of their own, and
  # those that start Wine or an X program.
  set(_cost 10)
  foreach(_label_cost dbus:60 x11:150 wine:300)
    string(REPLACE ":" ";" _label_cost ${_label_cost})
    list(GET _label_cost 0 _label)
    list(GET _label_cost 1 _c)
    if(_label IN_LIST ARG_LABELS)
      set(_cost ${_c})
    endif()
  endforeach()
  if(ARG_TIMEOUT AND ARG_TIMEOUT GREATER _cost)
    set(_cost ${ARG_TIMEOUT})
  endif()
  # A generous limit: on a 2-core machine running tests side by side a test that takes
  # 40 s alone can take several times as long; a hang still ends.
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 400)
  endif()
  # Code built with the sanitizers runs about twice as slowly: its tests get twice the
  # time, and so does each test function (QtTest ends one after 300 s by default).
  if(KWB_SANITIZE)
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 2")
    if(NOT ARG_ENV MATCHES "QTEST_FUNCTION_TIMEOUT=")
      list(APPEND ARG_ENV QTEST_FUNCTION_TIMEOUT=600000)
    endif()
  endif()
  set(_env
    "KWB_BUILD_DIR=${CMAKE_BINARY_DIR}"
    "KWB_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    "KWB_DBUS_CONFIG=${CMAKE_BINARY_DIR}/dbus/session.conf"
    "KAVLIN_WINE_BUILDER_SHARE_DIR=${KWB_BUILD_SHARE_DIR}"
    "KWB_WINPROGS_DIR=${CMAKE_BINARY_DIR}/winprogs"
    "KWB_DAEMON=$<TARGET_FILE:kavlin-wine-launcher>"
    "QT_FORCE_STDERR_LOGGING=1"
    ${ARG_ENV})
  if("gui" IN_LIST ARG_LABELS AND NOT "x11" IN_LIST ARG_LABELS)
    list(APPEND _env "QT_QPA_PLATFORM=offscreen")
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
    COST ${_cost} ENVIRONMENT "${_env}")
  kwb_note_quick_test(${name} ${ARG_LABELS})
endfunction()

# The tests are gathered in two sets by their labels: those that need neither Wine nor an
# X server (neither wine nor x11: unit, dbus, and gui on the offscreen platform), which the
# "quick-tests" target builds with the program (scripts/test-sanitize.sh), and those that
# need Wine or X, which the "wine-x11-tests" target builds with the program (.ci/run).
function(kwb_note_quick_test name)
  set(_labels ${ARGN})
  if("wine" IN_LIST _labels OR "x11" IN_LIST _labels)
    set_property(GLOBAL APPEND PROPERTY KWB_WINE_X11_TESTS ${name})
  else()
    set_property(GLOBAL APPEND PROPERTY KWB_QUICK_TESTS ${name})
  endif()
endfunction()

# kwb_add_windows_project(<name> <source dir> <install dir> [ARCH i686|x86_64])
# Builds a folder of Windows programs with the mingw-w64 toolchain of the given
# architecture (i686 when none is given) as an external project and installs its outputs
# into <install dir>. Without the cross compiler the programs are skipped with a message
# (and the tests that need them fail with a clear reason).
find_program(KWB_MINGW_CC_i686 i686-w64-mingw32-gcc)
find_program(KWB_MINGW_CC_x86_64 x86_64-w64-mingw32-gcc)
include(ExternalProject)
function(kwb_add_windows_project name srcdir installdir)
  cmake_parse_arguments(ARG "" "ARCH" "" ${ARGN})
  if(NOT ARG_ARCH)
    set(ARG_ARCH i686)
  endif()
  if(NOT KWB_MINGW_CC_${ARG_ARCH})
    string(REPLACE "_" "-" _package ${ARG_ARCH})
    message(WARNING "${ARG_ARCH}-w64-mingw32-gcc not found: ${name} is not built (install g++-mingw-w64-${_package})")
    return()
  endif()
  ExternalProject_Add(${name}
    SOURCE_DIR ${srcdir}
    BINARY_DIR ${CMAKE_BINARY_DIR}/windows/${name}
    CMAKE_ARGS -DKWB_WINDOWS_SIDE=ON
               -DKWB_MINGW_ARCH=${ARG_ARCH}
               -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw.cmake
               -DCMAKE_BUILD_TYPE=Release
               -DCMAKE_INSTALL_PREFIX=${installdir}
    BUILD_ALWAYS ON
    INSTALL_DIR ${installdir})
endfunction()
