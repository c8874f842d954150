# Install layout and the Debian package. Included from the top level when the
# window is built; `nodeward` itself installs to bin/ from src/.

if(TARGET nodeward-demo)
  install(TARGETS nodeward-demo RUNTIME DESTINATION bin)
endif()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/nodeward.desktop DESTINATION share/applications)
# udev reads rules from /lib/udev/rules.d whatever the library directory is.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/70-nodeward.rules DESTINATION lib/udev/rules.d)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/nodeward)

# `cmake --install` and cpack take the build as it is rather than building every
# target (the tests among them) first: package what has been built.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nodeward)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Nodeward developers")
set(CPACK_PACKAGE_CONTACT "Nodeward developers <nodeward@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "check and configure Corvane GNSS and receiver CAN nodes")
set(CPACK_PACKAGE_DESCRIPTION
    "Nodeward finds a Corvane CAN-bus node plugged in by USB, shows its live data\n\
and lets you edit and save its configuration: a GNSS node (sensor status,\n\
attitude, position on a street map, broadcast rates, accelerometer\n\
calibration) or a control receiver node (channel bars, radio link statistics,\n\
broadcast settings). nodeward-demo runs it against simulated nodes.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Nodeward developers <nodeward@localhost>")
# Shared-library dependencies come from dpkg-shlibdeps; the fonts are opened by
# path at run time and the map's HTTPS needs the CA store, which no library link
# names.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, fonts-symbola, ca-certificates")
# Only the demo needs umockdev (it runs nodeward under umockdev-wrapper).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "umockdev")

include(CPack)
