# Install layout and the Debian package. Included from the top level when the
# window is built; `nodeward` itself installs to bin/ from src/.

# SPDX identifier of the project's licence (the LICENSE file at the top).
set(NODEWARD_LICENSE MIT)
# The package's maintainer and the changelog's signature.
set(NODEWARD_MAINTAINER "Nodeward developers <maintainers@nodeward.dev>")

set(_pkg_dir ${CMAKE_CURRENT_LIST_DIR})
set(_pkg_out ${PROJECT_BINARY_DIR}/packaging)
set(_man_dir ${PROJECT_SOURCE_DIR}/man)
set(_man_pages ${_man_dir}/nodeward.1 ${_man_dir}/nodeward-demo.1 ${_man_dir}/nodeward-cli.1)

# The newest changelog entry is the release the metainfo names.
file(STRINGS ${_pkg_dir}/changelog _changelog)
list(GET _changelog 0 _entry)
string(REGEX MATCH "^nodeward \\(([^)]+)\\)" _ ${_entry})
set(NODEWARD_RELEASE_VERSION ${CMAKE_MATCH_1})
set(_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
foreach(_line IN LISTS _changelog)
  # The entry's signature: " -- name <address>  Wed, 16 Dec 2026 12:00:00 +0000".
  if(_line MATCHES "^ -- .*  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
    set(_day ${CMAKE_MATCH_1})
    set(_year ${CMAKE_MATCH_3})
    list(FIND _months ${CMAKE_MATCH_2} _month)
    math(EXPR _month "${_month} + 1")
    # ISO 8601, two digits for month and day.
    string(REGEX REPLACE "^([0-9])$" "0\\1" _month ${_month})
    string(REGEX REPLACE "^([0-9])$" "0\\1" _day ${_day})
    set(NODEWARD_RELEASE_DATE ${_year}-${_month}-${_day})
    break()
  endif()
endforeach()
if(NOT NODEWARD_RELEASE_VERSION OR NOT NODEWARD_RELEASE_DATE)
  message(FATAL_ERROR "packaging/changelog: cannot read the newest entry's version and date")
endif()

# Text files made from the sources when the build is configured, so that
# installing never needs a target built first. Compressed the way Debian
# wants them: best compression, no name or time stamp.
configure_file(${_pkg_dir}/changelog ${_pkg_out}/changelog @ONLY)
configure_file(${_pkg_dir}/dev.nodeward.Nodeward.metainfo.xml.in
               ${_pkg_out}/dev.nodeward.Nodeward.metainfo.xml @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_man_pages})
foreach(_src IN ITEMS ${_pkg_out}/changelog ${_man_pages})
  get_filename_component(_name ${_src} NAME)
  execute_process(COMMAND gzip -9n -c ${_src} OUTPUT_FILE ${_pkg_out}/${_name}.gz
                  RESULT_VARIABLE _gzip)
  if(NOT _gzip EQUAL 0)
    message(FATAL_ERROR "gzip ${_src}: ${_gzip}")
  endif()
endforeach()

if(TARGET nodeward-demo)
  install(TARGETS nodeward-demo RUNTIME DESTINATION bin)
  # Preloaded into nodeward by `nodeward-demo --refuse-open`: a private module,
  # not a library for the linker to find (under lib/ CPack would run ldconfig).
  install(TARGETS nodeward-demo-refuse LIBRARY DESTINATION libexec/nodeward)
endif()
install(FILES ${_pkg_dir}/nodeward.desktop DESTINATION share/applications)
install(FILES ${_pkg_dir}/nodeward.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${_pkg_out}/dev.nodeward.Nodeward.metainfo.xml DESTINATION share/metainfo)
install(FILES ${_pkg_out}/nodeward.1.gz DESTINATION share/man/man1)
if(TARGET nodeward-demo)
  install(FILES ${_pkg_out}/nodeward-demo.1.gz DESTINATION share/man/man1)
endif()
if(TARGET nodeward-cli)
  install(FILES ${_pkg_out}/nodeward-cli.1.gz DESTINATION share/man/man1)
  install(FILES ${_pkg_dir}/nodeward-cli.bash-completion
          DESTINATION share/bash-completion/completions RENAME nodeward-cli)
endif()
# udev reads rules from /lib/udev/rules.d whatever the library directory is.
install(FILES ${_pkg_dir}/70-nodeward.rules DESTINATION lib/udev/rules.d)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${_pkg_dir}/copyright ${_pkg_out}/changelog.gz
        DESTINATION share/doc/nodeward)

# `cmake --install` and cpack take the build as it is rather than building every
# target (the tests among them) first: package what has been built.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nodeward)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Nodeward developers")
set(CPACK_PACKAGE_CONTACT "${NODEWARD_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "check and configure Corvane GNSS and receiver CAN nodes")
set(CPACK_PACKAGE_DESCRIPTION
    "Nodeward finds a Corvane CAN-bus node plugged in by USB, shows its live data\n\
and lets you edit and save its configuration: a GNSS node (sensor status,\n\
attitude, position on a street map, broadcast rates, accelerometer\n\
calibration) or a control receiver node (channel bars, radio link statistics,\n\
broadcast settings).\n\
\n\
It is meant for the people who fit, bench-test and set up these nodes. It\n\
needs a desktop with OpenGL 3 and the node on a USB port: its own, behind a\n\
serial-line CAN adapter (slcan) or behind a WCH USB-serial bridge. The map's\n\
tiles come from OpenStreetMap when the computer is online. A udev rule lets\n\
the user at the seat open the node's port without root or the dialout group.\n\
\n\
nodeward-cli does the same without a window, for scripts and for setting up\n\
many nodes in a row: it lists the ports, shows and applies settings, prints\n\
live records as CSV or JSON and records the link.\n\
\n\
nodeward-demo runs Nodeward against simulated nodes on a mocked USB port\n\
(with umockdev), so that it can be tried without hardware.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${NODEWARD_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Shared-library dependencies come from dpkg-shlibdeps; the fonts are opened by
# path at run time, the map's HTTPS needs the CA store, and GIO (for the file
# chooser) is loaded when the first file is asked for: no library link names them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, fonts-symbola, ca-certificates, libglib2.0-0")
# Only the demo needs umockdev (it runs nodeward under umockdev-wrapper).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "umockdev")

include(CPack)
