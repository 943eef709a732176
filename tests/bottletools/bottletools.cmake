# Bottle tools: the offline component list on tables of dependencies; the choose-executable,
# file-association and offline export/import dialogs on real bottles of the real daemon
# (a loopback component repository serves the components); the built program opening a
# document through an exported association.
kwb_add_test(tst_offlinecomponentslist SOURCES tst_offlinecomponentslist.cpp LIBS kwb_bottletools LABELS gui)
# The readers of a bottle's association file, on files planted in a temporary folder.
kwb_add_test(tst_bottlefilereaders SOURCES tst_bottlefilereaders.cpp LIBS kwb_bottletools LABELS unit)
kwb_add_test(tst_bottletools SOURCES tst_bottletools.cpp LIBS kwb_bottletools LABELS dbus gui wine TIMEOUT 400
             ENV "KWB_PROGRAM=$<TARGET_FILE:kavlin-wine-builder>")
add_dependencies(tst_bottletools kavlin-wine-builder)
kwb_add_test(tst_fileassociations SOURCES tst_fileassociations.cpp LIBS kwb_bottletools LABELS unit)
