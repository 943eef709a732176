# Windows and Unix path mapping of a bottle.
kwb_add_test(tst_pathmapping SOURCES tst_pathmapping.cpp LIBS kwb_backend LABELS unit wine)
