# `make package` (the package target): a Debian package of the whole system,
# installed under /usr with the layout of the build tree, which `kelo` finds
# relative to its own executable.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelo)
set(CPACK_PACKAGE_VENDOR "Kelo")
set(CPACK_PACKAGE_CONTACT "Kelo developers <kelo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Image-filter plug-ins, the host that runs them on image files, and the plug-in SDK")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_STRIP_FILES ON)
include(CPack)
