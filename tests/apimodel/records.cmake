# Catalogue server records: reading and writing JSON, flags, and the value conversions.
kwb_add_test(tst_records SOURCES tst_records.cpp LIBS kwb_apimodel LABELS unit)
