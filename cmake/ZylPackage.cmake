# The Debian package: `cpack -G DEB` in the build directory. Its dependencies are computed
# by dpkg-shlibdeps from the shared libraries the installed programs link, not typed here.
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VENDOR "The Vantrel developers")
set(CPACK_PACKAGE_CONTACT "The Vantrel developers <vantrel@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "Vantrel asks every running application on the desktop for its windows and views, shows \
them as an outline, and opens a Send window aimed at any entry to compose a scripting \
message and read the reply. Ships vantrel-send, the same exchange from the command line, \
vantrel-demo, a sample scriptable application, and vantrel-atspi, which makes accessible GTK \
and Qt applications scriptable the same way.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A package built from a non-root prefix would install under it; a package installs to /usr.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

include(CPack)
