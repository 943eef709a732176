# Community pages: the texts of the list cells, the paged and sorted delivery and wish
# lists with the support toggle against the loopback catalogue server, and the pages that
# follow the title-bar search field.
kwb_add_test(tst_communityrows SOURCES tst_communityrows.cpp LIBS kwb_catalogue LABELS unit)
kwb_add_test(tst_communitylists SOURCES tst_communitylists.cpp LIBS kwb_catalogue LABELS gui)
kwb_add_test(tst_communitypages SOURCES tst_communitypages.cpp LIBS kwb_catalogue LABELS gui)
