# Serial-port library, discovery and simulated devices.
nodeward_test(serial_port_tests
  SOURCES serial_port_test.cpp
  LIBS serialport)

nodeward_test(sim_device_tests
  SOURCES sim_device_test.cpp
  LIBS nodeward_sim serialport)

# Real libudev against a mocked /sys: run under umockdev-wrapper.
pkg_check_modules(SERIAL_TEST_UDEV REQUIRED IMPORTED_TARGET libudev)
nodeward_test(serial_list_ports_tests UMOCKDEV
  SOURCES serial_list_ports_test.cpp
  LIBS serialport nodeward_testbed PkgConfig::SERIAL_TEST_UDEV)
nodeward_test(serial_discovery_tests UMOCKDEV
  SOURCES serial_discovery_test.cpp
  LIBS nodeward_connection nodeward_core nodeward_testbed)
