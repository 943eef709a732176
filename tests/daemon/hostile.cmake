# The daemon against hostile peers, files and servers, on a private bus: files a Windows
# program planted in its bottle, calls that meet a busy bottle, and hostile servers.
kwb_add_test(tst_daemonhostile SOURCES tst_daemonhostile.cpp daemonclient.cpp daemonclient.h httpfixture.cpp httpfixture.h
             LABELS dbus TIMEOUT 600)
kwb_add_test(tst_daemonhostilefiles SOURCES tst_daemonhostilefiles.cpp daemonclient.cpp daemonclient.h LABELS dbus)
kwb_add_test(tst_daemonhostileprefix SOURCES tst_daemonhostileprefix.cpp daemonclient.cpp daemonclient.h LABELS dbus wine
             TIMEOUT 600)
# The daemon's own files in the home replaced by pipes, links and huge files: each case
# on a fresh daemon of its own bus.
kwb_add_test(tst_daemonownfiles SOURCES tst_daemonownfiles.cpp daemonclient.cpp daemonclient.h httpfixture.cpp httpfixture.h
             LABELS dbus TIMEOUT 600)
