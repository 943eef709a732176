# The application object and command line (top floor), logging, settings, usage events,
# backend version check, and the real program's single instance and D-Bus service.
kwb_add_test(tst_application SOURCES tst_application.cpp LIBS kwb_app LABELS dbus gui TIMEOUT 120)
kwb_add_test(tst_translations SOURCES tst_translations.cpp LIBS kwb_app LABELS gui ENV LANG=zh_CN.UTF-8)
add_dependencies(tst_translations kwb_translations)
kwb_add_test(tst_logging SOURCES tst_logging.cpp LIBS kwb_core LABELS unit)
kwb_add_test(tst_appsettings SOURCES tst_appsettings.cpp LIBS kwb_core LABELS unit)
kwb_add_test(tst_versioncheck SOURCES tst_versioncheck.cpp LIBS kwb_app LABELS dbus)
kwb_add_test(tst_startup SOURCES tst_startup.cpp LIBS kwb_core LABELS unit gui)

# A stand-in for the desktop's event-log library: records what it is given in the file
# named by KWB_EVENTLOG_RECORD.
add_library(kwb_stub_eventlog SHARED ${CMAKE_CURRENT_LIST_DIR}/stub_eventlog.cpp)
set_target_properties(kwb_stub_eventlog PROPERTIES OUTPUT_NAME kavlin-event-log
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/stub-eventlog)
kwb_add_test(tst_eventlog SOURCES tst_eventlog.cpp LIBS kwb_core LABELS unit
  ENV "LD_LIBRARY_PATH=${CMAKE_BINARY_DIR}/tests/stub-eventlog")
add_dependencies(tst_eventlog kwb_stub_eventlog)

# Real processes of the program on the test's private bus, offscreen and under X.
kwb_add_test(tst_appprocess SOURCES tst_appprocess.cpp LIBS kwb_core LABELS dbus gui x11 TIMEOUT 180
  ENV "KWB_PROGRAM=$<TARGET_FILE:kavlin-wine-builder>")
add_dependencies(tst_appprocess kavlin-wine-builder)

# Every icon name of the sources is drawn in the program's own light and dark sets.
kwb_add_test(tst_builtinicons SOURCES tst_builtinicons.cpp LIBS kwb_core LABELS unit gui)
