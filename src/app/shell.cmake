# The shell: commands, ribbon, themes, pictures, message box and About box.
target_sources(wirelens_shell PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CommandIds.h
  ${CMAKE_CURRENT_LIST_DIR}/StringTable.h
  ${CMAKE_CURRENT_LIST_DIR}/StringTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IconPainter.h
  ${CMAKE_CURRENT_LIST_DIR}/IconPainter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CCommandSet.h
  ${CMAKE_CURRENT_LIST_DIR}/CCommandSet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RibbonLayout.h
  ${CMAKE_CURRENT_LIST_DIR}/RibbonLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CRibbonButton.h
  ${CMAKE_CURRENT_LIST_DIR}/CRibbonButton.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CRibbonBar.h
  ${CMAKE_CURRENT_LIST_DIR}/CRibbonBar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Themes.h
  ${CMAKE_CURRENT_LIST_DIR}/Themes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMessageBox.h
  ${CMAKE_CURRENT_LIST_DIR}/CMessageBox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CAboutDlg.h
  ${CMAKE_CURRENT_LIST_DIR}/CAboutDlg.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/CAboutDlg.cpp PROPERTIES
  COMPILE_DEFINITIONS "WIRELENS_VERSION=\"${PROJECT_VERSION}\"")
