# Community pages: the texts of the list cells, the paged and sorted delivery and wish
# lists with the support toggle against the loopback catalogue server, and the pages that
# follow the title-bar search field.
kwb_add_test(tst_communityrows SOURCES tst_communityrows.cpp LIBS kwb_catalogue LABELS unit)
kwb_add_test(tst_communitylists SOURCES tst_communitylists.cpp LIBS kwb_catalogue LABELS gui)
kwb_add_test(tst_communitypages SOURCES tst_communitypages.cpp LIBS kwb_catalogue LABELS gui)
# The wish form against the real daemon (remembered contributor details) and the loopback
# server; a dropped real Windows program is read by the shipped scripts.
kwb_add_test(tst_wishform SOURCES tst_wishform.cpp LIBS kwb_catalogue LABELS dbus gui)
