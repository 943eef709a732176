# The runner's prefix template and the making of a prefix with Wine: a held template lock,
# a pipe at the template's stamp, a failed first start of Wine.
kwb_add_test(tst_daemontemplates SOURCES tst_daemontemplates.cpp daemonclient.cpp daemonclient.h LABELS dbus wine TIMEOUT 900)
