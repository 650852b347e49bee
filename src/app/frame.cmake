# The main frame, the application object and the window executable.
add_library(wirelens_frame STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CMainFrame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CWirelensApp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CStatusBarToolbar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowCaptureHandOver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowAnnouncements.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowOptions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LatencySummary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UiLatencyProbe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QuitSignals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScriptedDialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FrameSaveCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HarCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExcelExport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HttpsCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HttpsTrustText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CHttpsDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CLaunchProgramDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CCaptureSourceDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CaptureSourceCommand.cpp)
set_target_properties(wirelens_frame PROPERTIES AUTOMOC ON)
target_link_libraries(wirelens_frame PUBLIC wirelens_shell wirelens_views wirelens_preview wirelens_settings_qt Qt6::Widgets)
target_link_libraries(wirelens_frame PUBLIC wirelens_highlight_ui)
target_link_libraries(wirelens_frame PUBLIC wirelens_filters_ui)

target_link_libraries(wirelens_frame PUBLIC wirelens_search_qt)

add_executable(wirelens ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(wirelens PRIVATE wirelens_frame)
set_target_properties(wirelens PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
# The capture library is loaded at run time, but building the window builds it too.
add_dependencies(wirelens tapline)
