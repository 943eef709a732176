# The main road of a run: executor, program runner, launch banner, environment preparation.

# The executor's bottle names and its decision at the end of a launch.
kwb_add_test(tst_exefileexecutor SOURCES tst_exefileexecutor.cpp LIBS kwb_launchrun LABELS unit)

# The launch banner's views, close confirmation and keys.
kwb_add_test(tst_wineexelaunchbanner SOURCES tst_wineexelaunchbanner.cpp LIBS kwb_launchrun LABELS gui)

# Environment preparation with real scripts in a temporary folder, and the version check.
kwb_add_test(tst_envinit SOURCES tst_envinit.cpp LIBS kwb_launchrun LABELS gui)

# Whole runs with the real daemon, the launcher script and Wine under Xvfb.
kwb_add_test(tst_exefilerunner SOURCES tst_exefilerunner.cpp missingdlltable.qrc LIBS kwb_launchrun kwb_library
  LABELS dbus wine x11 TIMEOUT 1800 ENV QTEST_FUNCTION_TIMEOUT=900000)
add_dependencies(tst_exefilerunner kavlin-wine-launcher)

# Repairs and the runner fallback against the scripted backend (the real daemon is never
# started on this bus).
kwb_add_test(tst_executorrepair SOURCES tst_executorrepair.cpp LIBS kwb_launchrun
  LABELS dbus gui ENV "KWB_DBUS_CONFIG=${CMAKE_SOURCE_DIR}/tests/backend/nodaemon-session.conf")
kwb_add_test(tst_runnercleanup SOURCES tst_runnercleanup.cpp LIBS kwb_launchrun
  LABELS dbus gui ENV "KWB_DBUS_CONFIG=${CMAKE_SOURCE_DIR}/tests/backend/nodaemon-session.conf")

# The real program started for a file it refuses: the message, nothing made, exit code 1.
kwb_add_test(tst_refusedstart SOURCES tst_refusedstart.cpp LIBS kwb_core X11::X11 LABELS dbus gui x11 TIMEOUT 400
  ENV "KWB_PROGRAM=$<TARGET_FILE:kavlin-wine-builder>")
add_dependencies(tst_refusedstart kavlin-wine-builder kavlin-wine-launcher)

# What a console program that ran without a terminal wrote, taken from its run log.
kwb_add_test(tst_consolerun SOURCES tst_consolerun.cpp LIBS kwb_launchrun LABELS unit)
