# The packager script of the share folder on a small real bottle (the real daemon names
# its programs), and, as root, the installed package started by another user under Xvfb.
kwb_add_test(tst_packagerscript SOURCES tst_packagerscript.cpp LABELS dbus wine x11 TIMEOUT 1500
  ENV QTEST_FUNCTION_TIMEOUT=900000)
# It installs the package it built, which takes dpkg's lock (as the package service test does).
set_tests_properties(tst_packagerscript PROPERTIES RESOURCE_LOCK dpkg)
# The source selection, the form, the packager's output and the packaging dialog with
# fake packagers, against a scripted backend.
kwb_add_test(tst_packaging SOURCES tst_packaging.cpp LIBS kwb_packaging LABELS dbus gui TIMEOUT 180
             ENV "KWB_DBUS_CONFIG=${CMAKE_SOURCE_DIR}/tests/backend/nodaemon-session.conf")
