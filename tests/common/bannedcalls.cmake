# The check that lists reads, listings and writes of paths that bypass the safe units
# (scripts/check-banned-calls.py), on small trees of its own.
find_program(KWB_PYTHON3 python3 REQUIRED)
add_test(NAME tst_bannedcalls
  COMMAND ${KWB_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/tst_bannedcalls.py ${CMAKE_SOURCE_DIR}/scripts/check-banned-calls.py)
set_tests_properties(tst_bannedcalls PROPERTIES LABELS unit TIMEOUT 120)
