# The catalogue pages and the cache of their first page against the loopback catalogue
# server and the real daemon (offscreen widgets), and Run and Quit of a catalogue tile with
# real Wine under Xvfb.
kwb_add_test(tst_cataloguepages SOURCES tst_cataloguepages.cpp LIBS kwb_library LABELS dbus gui TIMEOUT 240)
kwb_add_test(tst_cataloguewine SOURCES tst_cataloguewine.cpp ../library/libraryfixture.cpp
             LIBS kwb_library LABELS wine x11 TIMEOUT 400)
kwb_add_test(tst_cataloguecache SOURCES tst_cataloguecache.cpp LIBS kwb_library LABELS dbus gui TIMEOUT 240)
