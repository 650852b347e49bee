# The Set Filters dialog and the Create a Filter wizard, driven offscreen.
find_package(Qt6 REQUIRED COMPONENTS Test)
add_executable(test_filter_dialogs
  ${CMAKE_CURRENT_LIST_DIR}/FilterDialogsTestMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SetFiltersDlgTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AddFilterWizardTest.cpp)
set_target_properties(test_filter_dialogs PROPERTIES AUTOMOC ON)
target_link_libraries(test_filter_dialogs PRIVATE wirelens_filters_ui Qt6::Test GTest::gtest)
add_test(NAME test_filter_dialogs COMMAND test_filter_dialogs)
set_tests_properties(test_filter_dialogs PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
