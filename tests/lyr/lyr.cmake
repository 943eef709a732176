# The toolkit layer where it has logic of its own: log formatting and rolling, settings
# from a schema, desktop entries.
kwb_add_test(tst_lyrlog SOURCES tst_lyrlog.cpp LIBS lyrcore LABELS unit)
kwb_add_test(tst_lyrsettings SOURCES tst_lyrsettings.cpp LIBS lyrcore LABELS unit)
kwb_add_test(tst_lyrsystem SOURCES tst_lyrsystem.cpp LIBS lyrcore LABELS unit)
kwb_add_test(tst_lyrsingleinstance SOURCES tst_lyrsingleinstance.cpp LIBS lyrgui lyrcore LABELS dbus)
kwb_add_test(tst_lyrsingleton SOURCES tst_lyrsingleton.cpp LIBS lyrcore Qt5::Concurrent LABELS unit)
# The title bar's kept drop shadow against Qt's own.
kwb_add_test(tst_lyrshadow SOURCES tst_lyrshadow.cpp LIBS lyrwidget LABELS gui)
kwb_add_test(tst_lyrlowpriority SOURCES tst_lyrlowpriority.cpp LIBS lyrcore LABELS unit)
# The compose input context reads its table before the first key, on a real X display.
kwb_add_test(tst_lyrcomposeinput SOURCES tst_lyrcomposeinput.cpp LIBS lyrwidget X11::X11 X11::Xtst LABELS gui x11)
