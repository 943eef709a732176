# Precompiled Qt headers, shared by every target of the build that can use them.
#
# Nearly all compile time goes into parsing the same Qt headers again for every source
# file. kwb_precompile_headers(), called once after every folder has made its targets,
# gives each C++ library and program one of four precompiled headers, each built once by a
# holder target and reused by the others (REUSE_FROM):
#   widgets       libraries and programs on Qt Widgets and the toolkit layer
#   core          libraries and programs on the toolkit's core library without widgets
#   test_widgets  tests (Qt Test) that link Qt Widgets
#   test_core     tests without Qt Widgets
# GCC uses a precompiled header only where every macro defined when it was built is defined
# the same way, and where the macros its headers look at are too: QT_MESSAGELOGCONTEXT (set
# by the toolkit's core library) and, in Qt Test's headers, QT_GUI_LIB, QT_WIDGETS_LIB and
# QT_NETWORK_LIB; elsewhere it warns and reads the headers themselves. The group of a
# target is therefore chosen from the libraries it links (directly or through others), and
# tests all get QT_MESSAGELOGCONTEXT. Targets that fit no group (those on Qt Core alone
# without the toolkit, the resources) compile as before.
option(KWB_PCH "Precompile the common Qt headers" ON)

set(_kwb_pch_core_headers
  <QObject> <QString> <QStringList> <QList> <QVector> <QHash> <QMap> <QSet> <QVariant>
  <QByteArray> <QFile> <QDir> <QFileInfo> <QDebug> <QTimer> <QPointer> <QProcess>
  <QDateTime> <QUrl> <QRegularExpression> <QJsonDocument> <QJsonObject> <QJsonArray>
  <QStandardPaths> <QTemporaryDir> <QMutex> <QMutexLocker> <QThread> <QCoreApplication>
  <QDBusConnection> <QDBusMessage> <QDBusReply> <QDBusPendingCall> <QDBusConnectionInterface>)
set(_kwb_pch_widgets_headers ${_kwb_pch_core_headers}
  <QWidget> <QApplication> <QPainter> <QIcon> <QLabel> <QPushButton> <QVBoxLayout>
  <QHBoxLayout> <QLineEdit>)
set(_kwb_pch_test_core_headers <QtTest> ${_kwb_pch_core_headers})
set(_kwb_pch_test_widgets_headers <QtTest> ${_kwb_pch_widgets_headers})

# What each holder links: only what every target of its group links, since GCC wants every
# macro defined for the header defined for its users too.
set(_kwb_pch_core_libs Qt5::Core Qt5::DBus)
set(_kwb_pch_widgets_libs Qt5::Core Qt5::DBus Qt5::Gui Qt5::Widgets)
set(_kwb_pch_test_core_libs Qt5::Core Qt5::DBus Qt5::Network Qt5::Test)
set(_kwb_pch_test_widgets_libs Qt5::Core Qt5::DBus Qt5::Network Qt5::Gui Qt5::Widgets Qt5::Test)

# Every target linked by <target>, directly or through others, into <out>.
function(_kwb_link_closure target out)
  set(_seen)
  set(_todo ${target})
  while(_todo)
    list(POP_FRONT _todo _t)
    if(_t IN_LIST _seen OR NOT TARGET ${_t})
      continue()
    endif()
    list(APPEND _seen ${_t})
    get_target_property(_type ${_t} TYPE)
    set(_links)
    if(NOT _type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(_l ${_t} LINK_LIBRARIES)
      if(_l)
        list(APPEND _links ${_l})
      endif()
    endif()
    get_target_property(_l ${_t} INTERFACE_LINK_LIBRARIES)
    if(_l)
      list(APPEND _links ${_l})
    endif()
    foreach(_x IN LISTS _links)
      # "$<LINK_ONLY:x>" of static libraries still brings x's compile definitions along.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _x "${_x}")
      if(NOT _x MATCHES "^\\$<" AND TARGET ${_x})
        list(APPEND _todo ${_x})
      endif()
    endforeach()
  endwhile()
  set(${out} ${_seen} PARENT_SCOPE)
endfunction()

function(_kwb_targets_of_dir dir out)
  get_directory_property(_targets DIRECTORY ${dir} BUILDSYSTEM_TARGETS)
  get_directory_property(_subdirs DIRECTORY ${dir} SUBDIRECTORIES)
  foreach(_d IN LISTS _subdirs)
    _kwb_targets_of_dir(${_d} _sub)
    list(APPEND _targets ${_sub})
  endforeach()
  set(${out} ${_targets} PARENT_SCOPE)
endfunction()

function(kwb_precompile_headers)
  # The libFuzzer build compiles its targets with other flags: it keeps to plain headers.
  if(NOT KWB_PCH OR KWB_BUILD_FUZZ)
    return()
  endif()
  _kwb_targets_of_dir(${CMAKE_SOURCE_DIR} _targets)
  foreach(_group core widgets test_core test_widgets)
    set(_holder kwb_pch_${_group})
    file(WRITE ${CMAKE_BINARY_DIR}/pch/${_group}.cpp.in "// Builds the precompiled header of the \"${_group}\" group.\n")
    configure_file(${CMAKE_BINARY_DIR}/pch/${_group}.cpp.in ${CMAKE_BINARY_DIR}/pch/${_group}.cpp COPYONLY)
    add_library(${_holder} OBJECT ${CMAKE_BINARY_DIR}/pch/${_group}.cpp)
    target_link_libraries(${_holder} PRIVATE ${_kwb_pch_${_group}_libs})
    target_compile_definitions(${_holder} PRIVATE QT_MESSAGELOGCONTEXT)
    set_target_properties(${_holder} PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
    target_precompile_headers(${_holder} PRIVATE ${_kwb_pch_${_group}_headers})
  endforeach()

  foreach(_t IN LISTS _targets)
    get_target_property(_type ${_t} TYPE)
    if(NOT _type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(_imported ${_t} IMPORTED)
    get_target_property(_own ${_t} PRECOMPILE_HEADERS)
    get_target_property(_reuse ${_t} PRECOMPILE_HEADERS_REUSE_FROM)
    if(_imported OR _own OR _reuse)
      continue()
    endif()
    _kwb_link_closure(${_t} _closure)
    if(NOT "Qt5::Core" IN_LIST _closure)
      continue()
    endif()
    set(_widgets FALSE)
    if("Qt5::Widgets" IN_LIST _closure)
      set(_widgets TRUE)
    endif()
    if("Qt5::Test" IN_LIST _closure)
      if(NOT "Qt5::Network" IN_LIST _closure OR NOT "Qt5::DBus" IN_LIST _closure)
        continue()
      endif()
      # Tests' messages carry their function name, as the toolkit's own do.
      if(NOT "lyrcore" IN_LIST _closure)
        target_compile_definitions(${_t} PRIVATE QT_MESSAGELOGCONTEXT)
      endif()
      if(_widgets)
        set(_group test_widgets)
      else()
        # Without Qt Widgets, Qt Test's headers must not see Qt Gui either.
        if("Qt5::Gui" IN_LIST _closure)
          continue()
        endif()
        set(_group test_core)
      endif()
    elseif("lyrcore" IN_LIST _closure)
      if(_widgets)
        set(_group widgets)
      else()
        set(_group core)
      endif()
    else()
      continue()
    endif()
    target_precompile_headers(${_t} REUSE_FROM kwb_pch_${_group})
    # A test program includes its moc output in its own source: the file that collects the
    # moc output of the target is then empty and would only load the header.
    if(_type STREQUAL "EXECUTABLE" AND _group MATCHES "^test_")
      get_target_property(_bindir ${_t} BINARY_DIR)
      set_source_files_properties(${_bindir}/${_t}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${_t}
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()
