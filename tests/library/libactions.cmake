# Library actions: the tile option menu, the program property dialog, the add-application
# page and its chosen-file tile. The menu and the dialog talk to a scripted fake backend on
# a bus where the real daemon is never started.
set(_libactions_nodaemon "KWB_DBUS_CONFIG=${CMAKE_SOURCE_DIR}/tests/backend/nodaemon-session.conf")
kwb_add_test(tst_tileoptionmenu SOURCES tst_tileoptionmenu.cpp LIBS kwb_library
             LABELS dbus gui ENV ${_libactions_nodaemon})
kwb_add_test(tst_apppropertydlg SOURCES tst_apppropertydlg.cpp LIBS kwb_library
             LABELS dbus gui ENV ${_libactions_nodaemon})
kwb_add_test(tst_addapps SOURCES tst_addapps.cpp LIBS kwb_library LABELS gui)
# The menu on the My Apps page against the real daemon.
kwb_add_test(tst_libraryactions SOURCES tst_libraryactions.cpp libraryfixture.cpp LIBS kwb_library
             LABELS dbus gui TIMEOUT 240)
