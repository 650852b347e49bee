# Preview views in the real browser engine, offscreen; the preview file helpers.
add_executable(test_preview
  ${CMAKE_CURRENT_LIST_DIR}/PreviewTestMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PreviewFileTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PreviewViewTest.cpp)
target_include_directories(test_preview PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(test_preview PRIVATE wirelens_preview Qt6::Test GTest::gtest ZLIB::ZLIB)
add_test(NAME test_preview COMMAND test_preview)
# Root needs the browser sandbox off; the machine has neither GPU nor network.
set_tests_properties(test_preview PROPERTIES ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-sandbox --disable-background-networking --disable-component-update")
