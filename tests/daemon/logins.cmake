# The daemons of two logins of one user on one home, and a disk that is full: what one
# daemon does survives the other's start, and a write that fails is answered as a failure.
kwb_add_test(tst_daemonlogins SOURCES tst_daemonlogins.cpp daemonclient.cpp daemonclient.h LABELS dbus wine TIMEOUT 600)
kwb_add_test(tst_daemonfulldisk SOURCES tst_daemonfulldisk.cpp daemonclient.cpp daemonclient.h LABELS dbus wine TIMEOUT 600
             ENV "KWB_FULL_DISK_LIB=$<TARGET_FILE:kwb_fulldisk>")
add_dependencies(tst_daemonfulldisk kwb_fulldisk)
