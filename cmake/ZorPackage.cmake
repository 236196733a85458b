# The Debian package, made by CPack from the install rules (ZorInstall.cmake)
# into /usr: `cpack -G DEB` in a build folder, as scripts/package.sh does.
# Its dependencies are those of the libraries the program links, found by
# dpkg-shlibdeps, and the package of the font zor.ini names.

set(CPACK_PACKAGE_NAME zor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Zor developers")
set(CPACK_PACKAGE_CONTACT "${ZOR_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
# DESTDIR, so that the install writes the paths of /usr, not of CPack's
# folder, where it names a path (the menu entry's Exec line).
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# zor.ini names the DejaVu font by its path.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "settlement-building game on an isometric map
Zor is a single-player, real-time settlement-building game on an isometric
tile map. The player lays out roads and buildings: houses fill with people,
production buildings turn goods into other goods, storages hold goods,
markets and service buildings supply the houses, and walkers carry
everything along the roads. Houses rise a level when their needs are met.
.
Every world is made of Lua scripts. The game comes with one world and its
map; worlds and maps of one's own add to it, and zor --check-world checks
them without a display.")

include(CPack)
