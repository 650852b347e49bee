# Detail tabs, details text views and the summary pane.
target_sources(wirelens_views PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TextCodec.h
  ${CMAKE_CURRENT_LIST_DIR}/CHTTPTabWnd.h
  ${CMAKE_CURRENT_LIST_DIR}/CHTTPTabWnd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CHTTPDetails.h
  ${CMAKE_CURRENT_LIST_DIR}/CHTTPDetails.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DetailsTextFile.h
  ${CMAKE_CURRENT_LIST_DIR}/DetailsTextFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CURLParameters.h
  ${CMAKE_CURRENT_LIST_DIR}/CURLParameters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CHTTPSummary.h
  ${CMAKE_CURRENT_LIST_DIR}/CHTTPSummary.cpp)
