# Watching and checking: tray icons, X11 windows of Wine programs, the executable
# checker and its Detect It Easy stand-in, the executable-to-bottle record, documents.
kwb_add_test(tst_systraywatcher SOURCES tst_systraywatcher.cpp LIBS kwb_launch LABELS dbus)
kwb_add_test(tst_x11waitwineprogramthread SOURCES tst_x11waitwineprogramthread.cpp
  LIBS kwb_launch Qt5::Widgets LABELS x11 wine TIMEOUT 300)
kwb_add_test(tst_exefilechecker SOURCES tst_exefilechecker.cpp LIBS kwb_launch LABELS unit)
kwb_add_test(tst_diec SOURCES tst_diec.cpp LABELS unit)
kwb_add_test(tst_executorrecord SOURCES tst_executorrecord.cpp LIBS kwb_launchrun LABELS unit)
kwb_add_test(tst_winefilehandler SOURCES tst_winefilehandler.cpp LIBS kwb_launchrun
  LABELS wine gui dbus TIMEOUT 400)
