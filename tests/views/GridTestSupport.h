// A small traffic table with items behind it, for the grid tests.
#pragma once

#include <deque>
#include <string>

#include "capture/CTrafficTable.h"

namespace wirelens::gridtest {

class CTableFixture {
 public:
  // Adds a row as the dispatcher writes a finished exchange.
  CHTTPItem* AddExchange(int32_t number, std::string_view user, int32_t responseContentSize, double seconds = 0.0) {
    CHTTPItem& item = m_items.emplace_back();
    item.m_strUser = user;
    item.m_strUrl = "example.test/" + std::to_string(number);
    item.m_nResponseContentSize = responseContentSize;
    item.m_hRow = table.AddRow(&item);
    table.WriteInteger(COL_NUMBER, item.m_hRow, number, true);
    table.WriteText(COL_USER, item.m_hRow, item.m_strUser);
    table.WriteText(COL_URL, item.m_hRow, item.m_strUrl);
    table.WriteStatus(item.m_hRow, StatusCell::Pending);
    table.WriteInteger(COL_RESPONSE_CONTENT_SIZE, item.m_hRow, responseContentSize, false);
    table.WriteReal(COL_TIME_TAKEN, item.m_hRow, seconds);
    return &item;
  }

  // A finished exchange of a program, with its URL.
  CHTTPItem* AddFrom(int32_t number, std::string_view program, std::string_view url, int32_t responseContentSize) {
    CHTTPItem* item = AddExchange(number, "u", responseContentSize);
    item->m_strProgram = program;
    item->m_strUrl = url;
    table.WriteText(COL_PROGRAM, item->m_hRow, item->m_strProgram);
    table.WriteText(COL_URL, item->m_hRow, item->m_strUrl);
    return item;
  }

  CTrafficTable table;

 private:
  std::deque<CHTTPItem> m_items;
};

}  // namespace wirelens::gridtest
