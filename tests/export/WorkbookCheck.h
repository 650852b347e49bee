// Reading an exported workbook back with check_workbook.py (openpyxl): the
// expected sheets as JSON, the checker's report of problems.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace wirelens::testing {

// One expected sheet: heading and rows are JSON arrays.
inline std::string SheetJson(const std::string& name, const std::string& heading, const std::vector<std::string>& rows) {
  std::string json = "{\"name\": \"" + name + "\", \"rows\": [" + heading;
  for (const std::string& row : rows) json += ",\n" + row;
  return json + "]}";
}

// Runs the checker on workbook, writing the expectation to expectedPath first;
// the problems it reports, empty when the workbook is as expected.
inline std::string CheckWorkbook(const std::string& workbook, const std::string& expectedPath,
                                 const std::vector<std::string>& sheets) {
  std::string joined;
  for (const std::string& sheet : sheets) joined += (joined.empty() ? "" : ",\n") + sheet;
  std::ofstream(expectedPath) << "{\"sheets\": [" << joined << "]}";
  const std::string command = std::string(WIRELENS_PYTHON) + " " + WIRELENS_CHECK_WORKBOOK + " '" + workbook + "' '" +
                              expectedPath + "' 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "cannot run the checker";
  std::string report;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) report.append(buffer, n);
  const int status = ::pclose(pipe);
  if (status != 0 && report.empty()) report = "checker exited with " + std::to_string(status);
  return report;
}

}  // namespace wirelens::testing
