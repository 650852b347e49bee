# The Set Highlighting Rules dialog, offscreen.
find_package(Qt6 REQUIRED COMPONENTS Test)
add_executable(test_highlight_dialog
  ${CMAKE_CURRENT_LIST_DIR}/DialogTestMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HighlightDialogTest.cpp)
target_link_libraries(test_highlight_dialog PRIVATE wirelens_highlight_ui Qt6::Test GTest::gtest)
add_test(NAME test_highlight_dialog COMMAND test_highlight_dialog)
set_tests_properties(test_highlight_dialog PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
