# Watching and checking: tray icons, X11 windows of Wine programs, the executable
# checker and its Detect It Easy stand-in, the executable-to-bottle record, documents.
kwb_add_test(tst_systraywatcher SOURCES tst_systraywatcher.cpp LIBS kwb_launch LABELS dbus)
