# Failure diagnosis: log parser and rules, file fingerprint, fixer, launch tracer, run event.
kwb_add_test(tst_winelogparser SOURCES tst_winelogparser.cpp LIBS kwb_diagnosis LABELS unit)
kwb_add_test(tst_filefingerprint SOURCES tst_filefingerprint.cpp LIBS kwb_diagnosis LABELS unit)
kwb_add_test(tst_winelogs SOURCES tst_winelogs.cpp LIBS kwb_diagnosis LABELS wine TIMEOUT 600)
