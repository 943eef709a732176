# The Qt Core helpers the desktop program and the daemon share.
kwb_add_test(tst_safefiles SOURCES tst_safefiles.cpp LIBS kwb_common LABELS unit)
kwb_add_test(tst_filelock SOURCES tst_filelock.cpp LIBS kwb_common LABELS unit)
