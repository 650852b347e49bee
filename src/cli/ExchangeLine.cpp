#include "cli/ExchangeLine.h"

#include <cstdio>

#include "export/TextEscaping.h"

namespace wirelens {

std::string ExchangeLine(int number, std::string_view status, const CHTTPItem& item) {
  char head[16];
  std::snprintf(head, sizeof head, "%5d  ", number);
  std::string line = head;
  line += EscapeForTerminal(status);
  line += "  ";
  line += EscapeForTerminal(item.m_strUrl);
  line += "  ";
  line += EscapeForTerminal(item.m_strContentType);
  line += "  [";
  line += EscapeForTerminal(item.m_strUser);
  line += ' ';
  line += EscapeForTerminal(item.m_strProgram);
  line += ']';
  // Last, so the fields before it stay where readers of these lines look.
  if (!item.m_strFailReason.empty()) {
    line += "  ";
    line += EscapeForTerminal(item.m_strFailReason);
  }
  line += '\n';
  return line;
}

}  // namespace wirelens
