#include <gtest/gtest.h>

#include "cli/ExchangeLine.h"

using namespace wirelens;

// A failed exchange says why at the end of its line, escaped like the rest;
// other lines stay as they were.
TEST(ExchangeLine, AFailedExchangeEndsWithItsReason) {
  struct Case {
    const char* status;
    std::string reason;
    const char* line;
  } cases[] = {
      {"200 OK", "", "    3  200 OK  host/p  text/plain  [alice /usr/bin/curl]\n"},
      {"Failed", "", "    3  Failed  host/p  text/plain  [alice /usr/bin/curl]\n"},
      {"Failed", "cannot connect to 127.0.0.1:1: Connection refused",
       "    3  Failed  host/p  text/plain  [alice /usr/bin/curl]  cannot connect to 127.0.0.1:1: Connection refused\n"},
      {"Failed", "malformed response from the server: \x1b[2J\r",
       "    3  Failed  host/p  text/plain  [alice /usr/bin/curl]  malformed response from the server: \\x1b[2J\\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    CHTTPItem item;
    item.m_strUrl = "host/p";
    item.m_strContentType = "text/plain";
    item.m_strUser = "alice";
    item.m_strProgram = "/usr/bin/curl";
    item.m_strFailReason = c.reason;
    EXPECT_EQ(ExchangeLine(3, c.status, item), c.line);
  }
}
