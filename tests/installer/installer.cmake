# Install scripts and system packages.
# The installed-program lookup against the real daemon, with bottles written into its folder.
kwb_add_test(tst_installedlookup SOURCES tst_installedlookup.cpp LIBS kwb_installer LABELS dbus)

# What the program reads of an install script, and the banner's creeping percentage.
kwb_add_test(tst_installscriptlogic SOURCES tst_installscriptlogic.cpp LIBS kwb_installer LABELS unit)

# The setup information dialog against the daemon's component list and dpkg-query on a
# status database of its own.
kwb_add_test(tst_setupappinfodialog SOURCES tst_setupappinfodialog.cpp LIBS kwb_installer LABELS dbus gui)

# Installation sessions against the loopback catalogue server: refusals, the mark of an
# application being set up, the information dialog.
kwb_add_test(tst_installsession SOURCES tst_installsession.cpp LIBS kwb_installer LABELS dbus gui)

# A catalogue application end to end: the D-Bus method, the catalogue server, the daemon's
# script run, the NSIS test installer in real Wine under Xvfb, the installed program.
kwb_add_test(tst_installprogram SOURCES tst_installprogram.cpp LIBS kwb_app
  LABELS dbus wine x11 TIMEOUT 1800 ENV QTEST_FUNCTION_TIMEOUT=900000)
add_dependencies(tst_installprogram kavlin-wine-launcher)

# The information item and dialog base.
kwb_add_test(tst_commoninfowidgets SOURCES tst_commoninfowidgets.cpp LIBS kwb_installer LABELS gui)
