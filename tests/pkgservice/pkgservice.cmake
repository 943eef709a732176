# The package-manager service on a private system bus with polkitd and PackageKit, installing
# from a local repository (as root only: it installs into this machine and removes again).
kwb_add_test(tst_pkgservice SOURCES tst_pkgservice.cpp LIBS kwb_installer LABELS dbus TIMEOUT 900
  ENV "KWB_PKGSERVICE=$<TARGET_FILE:kavlin-pkgservice>"
      "KWB_PKGSERVICE_POLICY=${CMAKE_SOURCE_DIR}/src/pkgservice/org.kavlin.qvo.marlo.policy")
# Tests that install into this machine take dpkg's lock: never two of them at once.
set_tests_properties(tst_pkgservice PROPERTIES RESOURCE_LOCK dpkg)
# Where "cmake --install" puts the service's system files (a staging root, no root needed).
kwb_add_test(tst_pkgserviceinstall SOURCES tst_pkgserviceinstall.cpp LABELS unit ENV "KWB_CMAKE=${CMAKE_COMMAND}")
add_dependencies(tst_pkgserviceinstall kavlin-pkgservice)
