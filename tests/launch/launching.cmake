# Launching in a bottle: the process monitor, the Wine launcher, the launcher script and
# the Windows process lister.
set(_launch ${CMAKE_SOURCE_DIR}/src/frontend/launch)

# The monitor's report reading and decisions against a scripted lister.
kwb_add_test(tst_processmonitor
  SOURCES tst_processmonitor.cpp ${_launch}/wineexeprocessmonitor.cpp ${_launch}/launchpaths.cpp
  LIBS kwb_common
  LABELS unit)
target_include_directories(tst_processmonitor PRIVATE ${_launch})
