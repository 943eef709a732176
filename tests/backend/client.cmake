# The backend client: proxies, readers, bottle helpers, the dependency queue.
# Tests that use the scripted fake backend run on a bus where the real daemon is never
# started; the contract tests run against the real daemon, activated on demand.
set(_nodaemon "KWB_DBUS_CONFIG=${CMAKE_CURRENT_LIST_DIR}/nodaemon-session.conf")
kwb_add_test(tst_backendproxies SOURCES tst_backendproxies.cpp LIBS kwb_backend
             LABELS dbus ENV ${_nodaemon})
kwb_add_test(tst_dependencyqueue SOURCES tst_dependencyqueue.cpp LIBS kwb_backend
             LABELS dbus ENV ${_nodaemon})
kwb_add_test(tst_backendcontract SOURCES tst_backendcontract.cpp LIBS kwb_backend
             LABELS dbus wine TIMEOUT 400)
kwb_add_test(tst_bottlehelpers SOURCES tst_bottlehelpers.cpp LIBS kwb_backend
             LABELS dbus gui wine ENV ${_nodaemon})
