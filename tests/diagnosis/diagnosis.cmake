# Failure diagnosis: log parser and rules, file fingerprint, fixer, launch tracer, run event.
kwb_add_test(tst_winelogparser SOURCES tst_winelogparser.cpp LIBS kwb_diagnosis LABELS unit)
kwb_add_test(tst_filefingerprint SOURCES tst_filefingerprint.cpp LIBS kwb_diagnosis LABELS unit)
kwb_add_test(tst_winelogs SOURCES tst_winelogs.cpp LIBS kwb_diagnosis LABELS wine TIMEOUT 600)
# The fixer and the run event talk to a scripted backend on a bus without the real daemon.
set(_diag_nodaemon "KWB_DBUS_CONFIG=${CMAKE_SOURCE_DIR}/tests/backend/nodaemon-session.conf")
kwb_add_test(tst_programappfixer SOURCES tst_programappfixer.cpp LIBS kwb_diagnosis LABELS dbus
             ENV ${_diag_nodaemon})
kwb_add_test(tst_runexeevent SOURCES tst_runexeevent.cpp LIBS kwb_diagnosis LABELS dbus
             ENV ${_diag_nodaemon})
kwb_add_test(tst_appbootingstatemanager SOURCES tst_appbootingstatemanager.cpp LIBS kwb_diagnosis
             LABELS dbus x11 TIMEOUT 180 ENV ${_diag_nodaemon})
