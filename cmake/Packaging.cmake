# The Debian package of the client: cpack in a configured build tree (scripts/package).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavrien-player)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Tessaliq)
set(KAVRIEN_PACKAGE_MAINTAINER "Tessaliq <kavrien@example.com>"
    CACHE STRING "The Maintainer line of the Debian package")
set(CPACK_PACKAGE_CONTACT ${KAVRIEN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "client for the Kavrien live video-stream service")
# Lines as in the control file, each shorter than 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Kavrien Player is the desktop client of the Kavrien private live video-stream"
    "service. Sign in, pick a channel and watch its live stream, deinterlaced, in the"
    "audio language you choose. The client shows and follows the channel the service"
    "broadcasts; administrators start, change and stop the broadcast.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KAVRIEN_HOMEPAGE_URL})
# The linked libraries (Qt, libcurl) as dpkg-shlibdeps finds them. Qt's xcb platform plugin
# and image readers come with libqt6gui6. The media library is loaded at run time, so no
# link names it: its package and the plug-ins that play streams into a window are listed.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libvlc5, vlc-plugin-base, vlc-plugin-video-output")

include(CPack)
