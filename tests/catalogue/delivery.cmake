# Deliveries and manifest export: which dumped files are uploaded; the delivery form, its
# run and the invitation against the real daemon and the loopback catalogue server; the
# manifest export dialog, whose exported manifest sets up a new bottle through the daemon.
kwb_add_test(tst_deliveryuploads SOURCES tst_deliveryuploads.cpp LIBS kwb_catalogue LABELS unit)
kwb_add_test(tst_delivery SOURCES tst_delivery.cpp deliveryfixture.cpp ../library/libraryfixture.cpp
             LIBS kwb_library LABELS dbus gui TIMEOUT 300)
kwb_add_test(tst_manifestexport SOURCES tst_manifestexport.cpp deliveryfixture.cpp ../library/libraryfixture.cpp
             LIBS kwb_library LABELS dbus gui wine TIMEOUT 400)
