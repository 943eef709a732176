# Contributor form fields: the validators of every field kind and the description editor
# (offscreen widgets), the category chooser against the loopback catalogue server, and
# the contact scrambling round trip.
kwb_add_test(tst_formfields SOURCES tst_formfields.cpp LIBS kwb_catalogue LABELS gui)
kwb_add_test(tst_contactscrambling SOURCES tst_contactscrambling.cpp LIBS kwb_catalogue LABELS unit)
