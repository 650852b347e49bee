# Detail tabs, details text views, summary pane and the bytes-to-text rule.
add_executable(test_details
  ${CMAKE_CURRENT_LIST_DIR}/DetailsTestMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DetailsTextCodecTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DetailsViewTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DetailsCacheTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DetailsTabsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SummaryTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DetailsBoundTest.cpp)
target_include_directories(test_details PRIVATE ${PROJECT_SOURCE_DIR}/tests)
find_package(nlohmann_json REQUIRED)
target_link_libraries(test_details PRIVATE wirelens_views Qt6::Test GTest::gtest nlohmann_json::nlohmann_json)
add_test(NAME test_details COMMAND test_details)
set_tests_properties(test_details PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# A large text response is shown (its timing: bench/window/details_large_bench).
add_executable(test_details_large
  ${CMAKE_CURRENT_LIST_DIR}/DetailsTestMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DetailsLargeTextTest.cpp)
target_include_directories(test_details_large PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(test_details_large PRIVATE wirelens_views Qt6::Test GTest::gtest)
add_test(NAME test_details_large COMMAND test_details_large)
set_tests_properties(test_details_large PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
