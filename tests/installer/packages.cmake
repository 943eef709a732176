# System packages: the package-manager client against a scripted daemon, the package
# installation dialog.
kwb_add_test(tst_packageinstaller SOURCES tst_packageinstaller.cpp LIBS kwb_installer LABELS dbus)
kwb_add_test(tst_packageinstalldialog SOURCES tst_packageinstalldialog.cpp LIBS kwb_installer LABELS dbus gui)
kwb_add_test(tst_wineversionchecker SOURCES tst_wineversionchecker.cpp LIBS kwb_installer LABELS dbus gui)
