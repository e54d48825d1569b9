# The Debian package, made by CPack: `cmake --workflow --preset package` writes
# loopcheck_<version>_<arch>.deb into build/package.

set(LOOPCHECK_MAINTAINER "loopcheck authors <loopcheck@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(LOOPCHECK_HOMEPAGE "https://example.org/loopcheck"
    CACHE STRING "Homepage field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME loopcheck)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Lines of at most 80 columns, as Debian's control files want them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "loopcheck reads a directed graph and a walk through it from Data.txt in the\n"
       "current directory and tests every window of three or more steps of the walk\n"
       "as a closed loop. It prints a trace of every test and the list of the loops\n"
       "found, and draws the graph with its loops highlighted into graph.png.")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_stage.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LOOPCHECK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${LOOPCHECK_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the tool links, as dpkg-shlibdeps finds them, and a font for sans-serif.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-dejavu-core)
include(CPack)
