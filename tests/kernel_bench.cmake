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
