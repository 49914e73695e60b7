# The Debian package: `cpack -G DEB` in a build folder packs what `cmake --install` installs,
# under /usr (CPACK_PACKAGING_INSTALL_PREFIX changes it, e.g. to /opt/navdov). Its dependencies
# on system libraries come from dpkg-shlibdeps.

set(NAVDOV_PACKAGE_MAINTAINER "NavDovConfig developers <navdov@localhost>"
  CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME navdov)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Screen-navigation configuration plug-in, its object model and the navdov host")
set(CPACK_PACKAGE_CONTACT ${NAVDOV_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
