# Graphics checks: the Vulkan probe on lavapipe and without any driver, its decisions on
# tables of devices; the 32-bit driver check on lspci outputs and a dpkg database made by
# the test.
kwb_add_test(tst_dxchecker SOURCES tst_dxchecker.cpp LIBS kwb_bottletools LABELS unit)
kwb_add_test(tst_graphicsdrivercheck SOURCES tst_graphicsdrivercheck.cpp LIBS kwb_bottletools LABELS unit)
