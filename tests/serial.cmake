# Serial-port library, discovery and simulated devices.
nodeward_test(serial_port_tests
  SOURCES serial_port_test.cpp
  LIBS serialport)
