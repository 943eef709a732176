# The daemon against hostile peers, files and servers, on a private bus.
kwb_add_test(tst_daemonhostile SOURCES tst_daemonhostile.cpp daemonclient.cpp daemonclient.h httpfixture.cpp httpfixture.h
             LABELS dbus TIMEOUT 600)
