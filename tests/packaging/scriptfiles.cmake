# The shared module through which the shipped scripts read files of a bottle, and the
# packager, the PE scripts and the launcher's readers on what a bottle can plant (a Python
# test, run in its own HOME like the others).
find_program(KWB_PYTHON3 python3 REQUIRED)
add_test(NAME tst_scriptfiles
  COMMAND ${CMAKE_SOURCE_DIR}/tests/support/run-test.sh ${CMAKE_BINARY_DIR}/testhome/tst_scriptfiles
          ${KWB_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/tst_scriptfiles.py)
set_tests_properties(tst_scriptfiles PROPERTIES LABELS unit TIMEOUT 400
  ENVIRONMENT "KWB_DBUS_CONFIG=${CMAKE_BINARY_DIR}/dbus/session.conf;KAVLIN_WINE_BUILDER_SHARE_DIR=${KWB_BUILD_SHARE_DIR}")
