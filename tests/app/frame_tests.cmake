# The main frame with the real capture library: the test lives in bin/ next to
# libtapline.so so it loads it as the window does.
add_executable(test_frame
  ${CMAKE_CURRENT_LIST_DIR}/FrameTestMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FrameTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FrameShellTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FrameHarTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FrameSourcePaneTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FramePcapTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FrameLayoutTest.cpp)
set_target_properties(test_frame PROPERTIES AUTOMOC ON RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
target_link_libraries(test_frame PRIVATE wirelens_frame Qt6::Test GTest::gtest)
target_compile_definitions(test_frame PRIVATE
  WIRELENS_MAKE_HAR="${PROJECT_SOURCE_DIR}/bench/make_har.py"
  WIRELENS_MAKE_PCAP="${PROJECT_SOURCE_DIR}/bench/sniff/make_pcap.py"
  WIRELENS_SHARED_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/../shared/fixtures")
add_dependencies(test_frame tapline wirelens)
add_test(NAME test_frame COMMAND test_frame)
set_tests_properties(test_frame PROPERTIES ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-sandbox --disable-background-networking --disable-component-update"
  TIMEOUT 300)

# The window's command line.
wirelens_add_test(test_window_options ${CMAKE_CURRENT_LIST_DIR}/WindowOptionsTest.cpp LIBS wirelens_frame)

# Export To Excel: the grid as shown to a workbook, read back by openpyxl.
add_executable(test_excel_export
  ${CMAKE_CURRENT_LIST_DIR}/ShellTestMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExcelExportTest.cpp)
target_link_libraries(test_excel_export PRIVATE wirelens_frame GTest::gtest)
target_compile_definitions(test_excel_export PRIVATE
  WIRELENS_PYTHON="/usr/bin/python3"
  WIRELENS_CHECK_WORKBOOK="${PROJECT_SOURCE_DIR}/tests/export/check_workbook.py")
add_test(NAME test_excel_export COMMAND test_excel_export)
set_tests_properties(test_excel_export PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# The window's live report: the latency statistics and the probe that feeds them.
add_executable(test_live_report
  ${CMAKE_CURRENT_LIST_DIR}/ShellTestMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LatencySummaryTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UiLatencyProbeTest.cpp)
target_link_libraries(test_live_report PRIVATE wirelens_frame GTest::gtest)
add_test(NAME test_live_report COMMAND test_live_report)
set_tests_properties(test_live_report PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
