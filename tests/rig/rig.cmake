# Smoke tests of the test rig itself: one per label.
kwb_add_test(tst_machinepaths SOURCES tst_machinepaths.cpp LIBS kwb_common LABELS unit)
kwb_add_test(tst_daemonactivation SOURCES tst_daemonactivation.cpp LABELS dbus)
kwb_add_test(tst_winerig SOURCES tst_winerig.cpp LABELS wine TIMEOUT 300)
kwb_add_test(tst_x11rig SOURCES tst_x11rig.cpp LIBS X11::X11 LABELS x11 wine TIMEOUT 300)
kwb_add_test(tst_guirig SOURCES tst_guirig.cpp LIBS lyrgui Qt5::Widgets LABELS gui)
