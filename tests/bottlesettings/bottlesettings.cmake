# Bottle settings: the rules without widgets; the switchers on scripted backend signals;
# the window on a real bottle of the real daemon, whose prefix the controls change.
kwb_add_test(tst_bottlesettingsrules SOURCES tst_bottlesettingsrules.cpp LIBS kwb_bottlesettings LABELS unit)
kwb_add_test(tst_componentsswitcher SOURCES tst_componentsswitcher.cpp LIBS kwb_bottlesettings
             LABELS dbus gui ENV "VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"
             "KWB_DBUS_CONFIG=${CMAKE_SOURCE_DIR}/tests/backend/nodaemon-session.conf")
kwb_add_test(tst_bottlesconfigview SOURCES tst_bottlesconfigview.cpp LIBS kwb_bottlesettings
             LABELS dbus gui wine TIMEOUT 400
             ENV "VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json")
kwb_add_test(tst_debugginglogsview SOURCES tst_debugginglogsview.cpp LIBS kwb_bottlesettings LABELS dbus gui)
kwb_add_test(tst_componentspanel SOURCES tst_componentspanel.cpp LIBS kwb_bottlesettings LABELS dbus gui
             ENV "KWB_DBUS_CONFIG=${CMAKE_SOURCE_DIR}/tests/backend/nodaemon-session.conf")
kwb_add_test(tst_overrideeditors SOURCES tst_overrideeditors.cpp LIBS kwb_bottlesettings LABELS dbus gui
             ENV "KWB_DBUS_CONFIG=${CMAKE_SOURCE_DIR}/tests/backend/nodaemon-session.conf")
