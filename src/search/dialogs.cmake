# The Find dialogs of the window, over the core's searches.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_library(wirelens_search_qt STATIC
  ${CMAKE_CURRENT_LIST_DIR}/FindDialogLayout.h
  ${CMAKE_CURRENT_LIST_DIR}/FindDialogLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GridFindSource.h
  ${CMAKE_CURRENT_LIST_DIR}/GridFindSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CFindDlg.h
  ${CMAKE_CURRENT_LIST_DIR}/CFindDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CFindTextDlg.h
  ${CMAKE_CURRENT_LIST_DIR}/CFindTextDlg.cpp)
set_target_properties(wirelens_search_qt PROPERTIES AUTOMOC ON)
target_link_libraries(wirelens_search_qt PUBLIC wirelens_views wirelens_shell Qt6::Widgets)
