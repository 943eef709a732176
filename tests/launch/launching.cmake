# Launching in a bottle: the process monitor, the Wine launcher, the launcher script and
# the Windows process lister.

# The monitor's report reading and decisions against a scripted lister.
kwb_add_test(tst_processmonitor
  SOURCES tst_processmonitor.cpp
  LIBS kwb_launch
  LABELS unit)

# Stand-in for the daemon's Bottles object, in a process of its own.
add_executable(fakebottlesd ${CMAKE_CURRENT_LIST_DIR}/fakebottlesd.cpp)
target_link_libraries(fakebottlesd PRIVATE Qt5::Core Qt5::DBus)

# The launcher script with real Wine.
kwb_add_test(tst_launcherscript
  SOURCES tst_launcherscript.cpp launchfixture.cpp
  LABELS wine
  TIMEOUT 300
  ENV "KWB_FAKE_BOTTLES_DAEMON=$<TARGET_FILE:fakebottlesd>")
add_dependencies(tst_launcherscript fakebottlesd)

# The Windows process lister under Wine and Xvfb, read directly and through the monitor.
kwb_add_test(tst_lister
  SOURCES tst_lister.cpp launchfixture.cpp
  LIBS kwb_launch
  LABELS wine x11
  TIMEOUT 400
  ENV "KWB_FAKE_BOTTLES_DAEMON=$<TARGET_FILE:fakebottlesd>")
add_dependencies(tst_lister fakebottlesd)

# The Wine launcher's arguments and environment, with a recording launcher script.
kwb_add_test(tst_winelauncher
  SOURCES tst_winelauncher.cpp launchfixture.cpp
  LIBS kwb_launch
  LABELS dbus
  ENV "KWB_FAKE_BOTTLES_DAEMON=$<TARGET_FILE:fakebottlesd>")
add_dependencies(tst_winelauncher fakebottlesd)

# End to end with the real daemon: a bottle it creates, a program it records, run by uuid.
kwb_add_test(tst_launchbyuuid
  SOURCES tst_launchbyuuid.cpp
  LIBS kwb_launch
  LABELS dbus wine
  TIMEOUT 600)
add_dependencies(tst_launchbyuuid kavlin-wine-launcher)

# Which program a Windows shortcut that the user opens starts.
kwb_add_test(tst_shortcutfile
  SOURCES tst_shortcutfile.cpp
  LIBS kwb_launch
  LABELS unit)
