# The traffic grid: model over the core's row store, the view, its print preview.
target_sources(wirelens_views PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CTrafficModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HttpsLock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CHTTPGrid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GridCellDelegate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GridColumns.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GridPrint.cpp)
