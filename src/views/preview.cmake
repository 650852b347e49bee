# Preview views: the embedded browser, its locked-down profile and the built-in pages.
find_package(Qt6 REQUIRED COMPONENTS WebEngineWidgets)
add_library(wirelens_preview STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PreviewFile.h
  ${CMAKE_CURRENT_LIST_DIR}/PreviewFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PreviewPages.h
  ${CMAKE_CURRENT_LIST_DIR}/PreviewPages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PreviewPageHandler.h
  ${CMAKE_CURRENT_LIST_DIR}/PreviewPageHandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CExplorer.h
  ${CMAKE_CURRENT_LIST_DIR}/CExplorer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CHTTPPreview.h
  ${CMAKE_CURRENT_LIST_DIR}/CHTTPPreview.cpp
  ${PROJECT_SOURCE_DIR}/resources/preview.qrc)
set_target_properties(wirelens_preview PROPERTIES AUTOMOC ON AUTORCC ON)
target_include_directories(wirelens_preview PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(wirelens_preview PUBLIC wirelens_core Qt6::WebEngineWidgets)
