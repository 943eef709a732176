# Catalogue server client against a loopback catalogue server: the request worker and
# its file parts, then the API object, its fifteen operations, the factory and OAuth.
kwb_add_test(tst_requestworker SOURCES tst_requestworker.cpp LIBS kwb_apiclient LABELS unit)
kwb_add_test(tst_catalogueapi SOURCES tst_catalogueapi.cpp LIBS kwb_apiclient LABELS unit)
