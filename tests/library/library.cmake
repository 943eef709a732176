# Main window and application library: pinyin conversion, search, run-state registry,
# tiles, the My Apps page against the real daemon, and a real Wine run under Xvfb.
kwb_add_test(tst_dpinyin SOURCES tst_dpinyin.cpp LIBS lyrcore LABELS unit)
kwb_add_test(tst_librarysearch SOURCES tst_librarysearch.cpp LIBS kwb_library LABELS unit)
kwb_add_test(tst_runstatebutton SOURCES tst_runstatebutton.cpp LIBS kwb_library LABELS gui)
kwb_add_test(tst_defaultappswidget SOURCES tst_defaultappswidget.cpp LIBS kwb_library LABELS dbus gui
             ENV QT_QPA_PLATFORMTHEME=)
kwb_add_test(tst_runstateregistry SOURCES tst_runstateregistry.cpp LIBS kwb_library LABELS dbus gui)
# Tests against the real daemon on the test's private bus.
set(_library_fixture libraryfixture.cpp)
kwb_add_test(tst_apptile SOURCES tst_apptile.cpp ${_library_fixture} LIBS kwb_library LABELS dbus gui TIMEOUT 240)
kwb_add_test(tst_applocalview SOURCES tst_applocalview.cpp ${_library_fixture} LIBS kwb_library LABELS dbus gui TIMEOUT 240)
kwb_add_test(tst_mainwindow SOURCES tst_mainwindow.cpp LIBS kwb_app LABELS dbus gui TIMEOUT 120)
# Under Xvfb with real Wine: the main window's screenshot and a real run from a tile.
kwb_add_test(tst_librarywine SOURCES tst_librarywine.cpp ${_library_fixture} LIBS kwb_library
             LABELS wine x11 TIMEOUT 400)
# Under Xvfb with a window manager: where the main window is placed, and its title.
kwb_add_test(tst_mainwindowplacement SOURCES tst_mainwindowplacement.cpp LIBS kwb_library X11::X11
             LABELS dbus x11 gui TIMEOUT 120)
# Names that look like markup, from the daemon and the catalogue, on every surface that
# shows names: shown as written, the pictures they name never loaded.
kwb_add_test(tst_hostilenames SOURCES tst_hostilenames.cpp ${_library_fixture} LIBS kwb_library LABELS dbus gui TIMEOUT 240)
# A program's icon as its bottle names it, on the My Apps tile and in the property dialog:
# files within the picture bounds, plain theme names, nothing fetched, no theme path.
kwb_add_test(tst_programicons SOURCES tst_programicons.cpp LIBS kwb_library LABELS unit gui)
