# The window's HTTPS dialog, the Launch Program dialog and the HTTPS commands.
add_executable(test_https_window
  ${CMAKE_CURRENT_LIST_DIR}/FrameTestMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HttpsWindowTest.cpp)
target_include_directories(test_https_window PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(test_https_window PRIVATE wirelens_frame Qt6::Test GTest::gtest)
add_test(NAME test_https_window COMMAND test_https_window)
set_tests_properties(test_https_window PROPERTIES ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1" TIMEOUT 120)
