# The backend daemon: its file-level pieces, and its D-Bus contract on a private bus with Debian's Wine.
kwb_add_test(tst_daemonstore SOURCES tst_daemonstore.cpp LIBS kwb_daemon LABELS unit)
kwb_add_test(tst_winemenuentries SOURCES tst_winemenuentries.cpp LIBS kwb_daemon LABELS unit)
kwb_add_test(tst_associations SOURCES tst_associations.cpp LIBS kwb_daemon LABELS unit)
kwb_add_test(tst_userfolders SOURCES tst_userfolders.cpp LIBS kwb_daemon LABELS unit)
kwb_add_test(tst_daemonbottles SOURCES tst_daemonbottles.cpp daemonclient.cpp daemonclient.h LABELS dbus wine TIMEOUT 600)
kwb_add_test(tst_daemoncomponents SOURCES tst_daemoncomponents.cpp daemonclient.cpp daemonclient.h httpfixture.cpp httpfixture.h
             LABELS dbus wine TIMEOUT 600)
kwb_add_test(tst_daemonrecovery SOURCES tst_daemonrecovery.cpp daemonclient.cpp daemonclient.h LABELS dbus wine TIMEOUT 600)
kwb_add_test(tst_daemonsetup SOURCES tst_daemonsetup.cpp daemonclient.cpp daemonclient.h httpfixture.cpp httpfixture.h
             LABELS dbus wine TIMEOUT 900)
