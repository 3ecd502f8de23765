# The Debian binary package tiravane_VERSION_amd64.deb, made by cpack's DEB generator
# (scripts/package). Everything goes under /usr and /etc, in Debian's places.
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "TIRAVANE_DEB needs -DCMAKE_INSTALL_PREFIX=/usr")
endif()

set(TIRAVANE_MAINTAINER "tiravane maintainers <maintainers@tiravane.example>")
# The date of the build, or SOURCE_DATE_EPOCH's when set.
string(TIMESTAMP TIRAVANE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  COMMAND gzip -9nkf changelog
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_custom_target(debchangelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)

install(FILES debian/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME tiravane)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tiravane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TIRAVANE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "ambient lights that follow what an X11 screen shows
tiravane drives LED strips behind a monitor or TV with the colours at the
edges of the picture. The X11 client tiravane-X11 samples the screen every
frame, cheaply through the RENDER extension; its light-client library
libtiravane.so averages and corrects the colours of each light and sends them
to the light daemon tiravaned, which feeds LED controllers on the network
(WLED's UDP realtime protocol, DDP, E1.31 (sACN), Art-Net and TPM2.NET),
Adalight and TPM2 boards on a serial port, Open Pixel Control servers and
DMX hardware through OLA's olad, RGBW strips included, or shows the lights
in the terminal or as text lines. Patterns from its web view identify every
LED of a strip.
.
The daemon can be switched off and on, dimmed or made a lamp of one colour
from its web view, its JSON API and the command tiravanectl, which also serves
a screen locker or a suspend to put the lights out.
.
The package holds the client, the library with its header, the daemon with
its systemd service, tiravanectl, a user unit and an autostart entry for the
client, an example configuration, lock and sleep examples and the manual
pages.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# conffiles: the autostart entry under /etc; triggers: ldconfig after the library changes;
# the maintainer scripts tell systemd about the units (and replace cpack's own ldconfig calls).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_SOURCE_DIR}/debian/conffiles ${CMAKE_CURRENT_SOURCE_DIR}/debian/triggers
  ${CMAKE_CURRENT_SOURCE_DIR}/debian/postinst ${CMAKE_CURRENT_SOURCE_DIR}/debian/prerm
  ${CMAKE_CURRENT_SOURCE_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
