# The backend daemon: its file-level pieces, and its D-Bus contract on a private bus with Debian's Wine.
kwb_add_test(tst_daemonstore SOURCES tst_daemonstore.cpp LIBS kwb_daemon LABELS unit)
