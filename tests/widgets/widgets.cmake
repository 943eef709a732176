# Shared widgets: behaviour and signals on the offscreen platform; the network images
# against a loopback HTTP server; the gallery screenshot under Xvfb.
kwb_add_test(tst_logswidget SOURCES tst_logswidget.cpp LIBS kwb_widgets LABELS unit gui)
kwb_add_test(tst_networkimage SOURCES tst_networkimage.cpp LIBS kwb_widgets LABELS unit gui)
# Pictures from bottles and the network: the bounded decoder's verdicts on hostile pictures
# and picture paths, off the GUI thread.
kwb_add_test(tst_pictures SOURCES tst_pictures.cpp LIBS kwb_widgets LABELS unit gui)
kwb_add_test(tst_loadinglist SOURCES tst_loadinglist.cpp LIBS kwb_widgets LABELS unit gui)
kwb_add_test(tst_scorecontainer SOURCES tst_scorecontainer.cpp LIBS kwb_widgets LABELS unit gui)
kwb_add_test(tst_installerform SOURCES tst_installerform.cpp LIBS kwb_widgets LABELS unit gui)
kwb_add_test(tst_tableheader SOURCES tst_tableheader.cpp LIBS kwb_widgets LABELS unit gui)
kwb_add_test(tst_uploadedimage SOURCES tst_uploadedimage.cpp LIBS kwb_widgets LABELS unit gui)
kwb_add_test(tst_smallwidgets SOURCES tst_smallwidgets.cpp LIBS kwb_widgets LABELS unit gui)
kwb_add_test(tst_widgetgallery SOURCES tst_widgetgallery.cpp LIBS kwb_widgets LABELS x11 gui)

# The theme-icon lookup against a throw-away icon theme: names in its folders come from it,
# other names from the program's own set.
kwb_add_test(tst_themeiconindex SOURCES tst_themeiconindex.cpp LIBS kwb_widgets kwb_core LABELS unit gui)

# The sidebar's picture: its shipped icon pictures against their drawings, and its colours
# around a window's activation.
kwb_add_test(tst_sidebar SOURCES tst_sidebar.cpp LIBS kwb_widgets LABELS unit gui)
