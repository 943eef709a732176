# The Proton runner dialog against the backend's runner list and a scripted package-manager
# daemon.
kwb_add_test(tst_installprotondialog SOURCES tst_installprotondialog.cpp LIBS kwb_bottletools LABELS dbus gui)
