# The real-kernel bench: the link, the port choice and the udev rule against
# Linux's own USB serial drivers (cdc_acm on gadgets of the dummy host
# controller, ftdi_sio behind QEMU's emulated chip) in a virtual machine.
# Only in the plain build: it emulates a whole CPU on both cores, and the
# sanitizer builds would only make it slower without checking more of ours.
if(NODEWARD_SANITIZE OR NODEWARD_TSAN OR NOT TARGET nodeward_state OR NOT TARGET slippy_map_tiles)
  return()
endif()

# The window's state and link without drawing, for the scenarios the window
# itself is too slow for under an emulated CPU.
add_executable(kernel_link_driver ${CMAKE_CURRENT_LIST_DIR}/kernel_link_driver.cpp)
# State owns the map's tile store, whatever it draws.
target_link_libraries(kernel_link_driver PRIVATE nodeward_state slippy_map_tiles)

# The bench itself: alone (it takes both cores), under its own label so that
# `ctest -L kernel_bench` runs it and `-LE kernel_bench` leaves it out. It
# skips (77) where QEMU or the cached kernel is missing, unless CI=true.
# A boot is killed after 600 s of wall time; the rest is the initramfs.
add_test(NAME kernel_bench
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/kernel_bench.sh ${CMAKE_BINARY_DIR})
set_tests_properties(kernel_bench PROPERTIES
  LABELS kernel_bench RUN_SERIAL TRUE TIMEOUT 720 SKIP_RETURN_CODE 77)
