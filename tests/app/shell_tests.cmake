# The shell: commands and menus, ribbon, themes, message box and About box.
add_executable(test_shell
  ${CMAKE_CURRENT_LIST_DIR}/ShellTestMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShellCommandsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShellRibbonTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShellThemesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShellMessageBoxTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShellReadabilityTest.cpp)
set_target_properties(test_shell PROPERTIES AUTOMOC ON)
target_link_libraries(test_shell PRIVATE wirelens_shell Qt6::Test GTest::gtest)
add_test(NAME test_shell COMMAND test_shell)
set_tests_properties(test_shell PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
