find_package(Qt6 REQUIRED COMPONENTS Test)
# The two Find dialogs over a real grid and a real text view.
add_executable(test_find_dialogs
  ${CMAKE_CURRENT_LIST_DIR}/FindDialogsTestMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FindDlgTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FindTextDlgTest.cpp)
target_link_libraries(test_find_dialogs PRIVATE wirelens_search_qt Qt6::Test GTest::gtest)
add_test(NAME test_find_dialogs COMMAND test_find_dialogs)
set_tests_properties(test_find_dialogs PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# The Find command in the main frame: it lives in bin/ beside the capture library.
add_executable(test_find_frame
  ${CMAKE_CURRENT_LIST_DIR}/FindFrameTestMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FindFrameTest.cpp)
set_target_properties(test_find_frame PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
target_link_libraries(test_find_frame PRIVATE wirelens_frame Qt6::Test GTest::gtest)
add_dependencies(test_find_frame tapline)
add_test(NAME test_find_frame COMMAND test_find_frame)
set_tests_properties(test_find_frame PROPERTIES ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-sandbox --disable-background-networking --disable-component-update"
  TIMEOUT 120)
