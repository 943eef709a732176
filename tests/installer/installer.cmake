# Install scripts and system packages.
# The installed-program lookup against the real daemon, with bottles written into its folder.
kwb_add_test(tst_installedlookup SOURCES tst_installedlookup.cpp LIBS kwb_installer LABELS dbus)
