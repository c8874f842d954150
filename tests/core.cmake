nodeward_test(core_tests
  SOURCES core_messages_test.cpp core_records_test.cpp core_maths_test.cpp core_can_test.cpp
  LIBS usb_messages nodeward_records nodeward_maths can_protocol)
