# The .deb package: `cmake --build --preset default --target package`, or
# `cpack --config build/default/CPackConfig.cmake`. Its dependencies come from
# the shared libraries the programs link (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quelvox-remote-viewer)
set(CPACK_PACKAGE_VENDOR Orvanta)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "viewer of broadcast loudness measured on the network")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A desktop viewer for broadcast loudness measurement. A separate measuring\n\
system publishes the loudness of up to 32 broadcast services as UDP\n\
datagrams; the viewer listens and shows them live (meters, loudness graph)\n\
or as lists of programme results, on one monitor or a whole control-room\n\
wall, and keeps a long-term loudness log (SQLite or PostgreSQL) that\n\
quelvox-log exports as CSV or PDF compliance reports. Includes\n\
quelvox-meter, a measuring system that publishes the loudness of audio\n\
files, streams and devices, and quelvox-sim, a simulator of the measuring\n\
system.")
set(QUELVOX_PACKAGE_MAINTAINER "Quelvox maintainers <maintainers@quelvox.example>" CACHE STRING
    "The package's Maintainer: a name and an e-mail address in <>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUELVOX_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QUELVOX_HOMEPAGE_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A package without those dependencies is never made: the tools are checked
# before, and the Depends after.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackageChecks.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageDepends.cmake)
# The tiles' fonts (Tahoma from fonts-wine, Arial's metric twin), the sound's
# playback back end, and the meter's decoders for files and streams. (The
# manual opens in the viewer's own window: no program is needed for it.)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-wine, fonts-liberation, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Installs with DESTDIR, so the prefix the files name is /usr, not the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
