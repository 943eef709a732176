# The packager script of the share folder on a small real bottle (the real daemon names
# its programs), and, as root, the installed package started by another user under Xvfb.
kwb_add_test(tst_packagerscript SOURCES tst_packagerscript.cpp LABELS dbus wine x11 TIMEOUT 600)
