# The Set Highlighting Rules dialog: a thin Qt layer over the rule rows of the core.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_library(wirelens_highlight_ui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CHighlightDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CHighlightRuleDelegate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CHighlightRulesModel.cpp)
set_target_properties(wirelens_highlight_ui PROPERTIES AUTOMOC ON)
target_link_libraries(wirelens_highlight_ui PUBLIC wirelens_core wirelens_views Qt6::Widgets)
