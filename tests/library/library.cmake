# Main window and application library: pinyin conversion, search, run-state registry,
# tiles, the My Apps page against the real daemon, and a real Wine run under Xvfb.
kwb_add_test(tst_dpinyin SOURCES tst_dpinyin.cpp LIBS lyrcore LABELS unit)
kwb_add_test(tst_librarysearch SOURCES tst_librarysearch.cpp LIBS kwb_library LABELS unit)
kwb_add_test(tst_runstateregistry SOURCES tst_runstateregistry.cpp LIBS kwb_library LABELS dbus gui)
