# Settings files: reading, comparing, applying, writing and backups, linked
# with the settings library alone; and the compare table in a headless ImGui.
nodeward_test(settings_files_tests SOURCES settings_files_test.cpp LIBS nodeward_settings)

if(NOT TARGET nodeward_ui)
  return()
endif()
# The headless ImGui's source is compiled in: its library is made in ui.cmake,
# which comes after this file.
nodeward_test(settings_files_table_tests
  SOURCES settings_files_table_test.cpp ui_test_support.cpp
  LIBS nodeward_ui nodeward_window)
