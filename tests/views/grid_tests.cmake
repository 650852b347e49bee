# The traffic grid: model signals, cells, sorting, focus, empty look, print.
add_executable(test_grid
  ${CMAKE_CURRENT_LIST_DIR}/GridTestMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GridModelTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GridOrderTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GridViewTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GridCellPaintTest.cpp)
target_link_libraries(test_grid PRIVATE wirelens_views Qt6::Test GTest::gtest)
add_test(NAME test_grid COMMAND test_grid)
set_tests_properties(test_grid PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
