# The Set Filters dialog and the Create a Filter wizard: thin Qt layers over
# the rule list and the rule texts of the core.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_library(wirelens_filters_ui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CSetFiltersDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CAddFilterWizard.cpp)
set_target_properties(wirelens_filters_ui PROPERTIES AUTOMOC ON)
target_link_libraries(wirelens_filters_ui PUBLIC wirelens_core wirelens_views wirelens_shell Qt6::Widgets)
