# The Qt Core helpers the desktop program and the daemon share.
kwb_add_test(tst_regularfile SOURCES tst_regularfile.cpp LIBS kwb_common LABELS unit)
