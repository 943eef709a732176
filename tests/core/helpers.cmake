# Common helpers: desktop services, small helpers, package queries, system and executable
# information.
kwb_add_test(tst_desktopservices SOURCES tst_desktopservices.cpp LIBS kwb_core LABELS dbus)
kwb_add_test(tst_commonhelpers SOURCES tst_commonhelpers.cpp LIBS kwb_core LABELS unit gui)
kwb_add_test(tst_packagequeries SOURCES tst_packagequeries.cpp LIBS kwb_core LABELS unit)
kwb_add_test(tst_systeminfo SOURCES tst_systeminfo.cpp LIBS kwb_core LABELS unit)
kwb_add_test(tst_exeinfo SOURCES tst_exeinfo.cpp LIBS kwb_core Qt5::Concurrent LABELS unit)
