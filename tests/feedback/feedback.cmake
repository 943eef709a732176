# Feedback: request signing checked against Python's hashlib, the feedback client and the
# uploader against a loopback feedback and upload server (real tar archives), the feedback
# dialog and the rating road from a library tile against the same server and a scripted
# backend.
set(_feedback_nodaemon "KWB_DBUS_CONFIG=${CMAKE_SOURCE_DIR}/tests/backend/nodaemon-session.conf")
kwb_add_test(tst_feedbacksigning SOURCES tst_feedbacksigning.cpp feedbacktestutil.cpp LIBS kwb_feedback LABELS unit)
kwb_add_test(tst_feedbackservice SOURCES tst_feedbackservice.cpp feedbacktestutil.cpp LIBS kwb_feedback
             LABELS unit TIMEOUT 180)
kwb_add_test(tst_feedbackdialog SOURCES tst_feedbackdialog.cpp feedbacktestutil.cpp LIBS kwb_feedback
             LABELS dbus gui TIMEOUT 180 ENV ${_feedback_nodaemon})
kwb_add_test(tst_rating SOURCES tst_rating.cpp feedbacktestutil.cpp LIBS kwb_library
             LABELS dbus gui TIMEOUT 180 ENV ${_feedback_nodaemon})
