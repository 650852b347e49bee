#include "tapline/StreamPairLines.h"

#include <http_parser.h>

#include <algorithm>
#include <array>

#include "base/AsciiText.h"

namespace tapline {
namespace {

using wirelens::IsDigit;

// The methods the framer's parser accepts.
#define TAPLINE_METHOD_NAME(num, name, string) std::string_view(#string),
constexpr std::array kMethods{HTTP_METHOD_MAP(TAPLINE_METHOD_NAME)};
#undef TAPLINE_METHOD_NAME

constexpr std::string_view kHttp2Preface = "PRI * HTTP/2.0\r\n";
constexpr std::size_t kLongestMethod = 16;
constexpr std::size_t kLongestCarriedLine = 8 * 1024;

bool IsPrefixOf(std::string_view part, std::string_view whole) {
  return part.size() <= whole.size() && whole.substr(0, part.size()) == part;
}

// Whether text starts "METHOD SP x" with x not a space or line end;
// Undecided when text is a prefix of such a start.
StreamStart MethodStart(std::string_view text) {
  bool maybe = false;
  for (std::string_view m : kMethods) {
    if (text.size() >= m.size() + 2 && text.substr(0, m.size()) == m && text[m.size()] == ' ') {
      char c = text[m.size() + 1];
      if (c != ' ' && c != '\r' && c != '\n') return StreamStart::Http1;
    } else if (text.size() <= m.size()) {
      maybe = maybe || IsPrefixOf(text, m);
    } else if (text.size() == m.size() + 1) {
      maybe = maybe || (text.substr(0, m.size()) == m && text[m.size()] == ' ');
    }
  }
  return maybe ? StreamStart::Undecided : StreamStart::Other;
}


// "METHOD SP target SP HTTP/1.x" for a whole line (no line end).
bool IsRequestLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > kLongestCarriedLine || MethodStart(line) != StreamStart::Http1) return false;
  std::size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
  if (sp2 == sp1) return false;
  std::string_view version = line.substr(sp2 + 1);
  return version.size() == 8 && version.substr(0, 7) == "HTTP/1." && IsDigit(version[7]) &&
         line.substr(sp1 + 1, sp2 - sp1 - 1).find(' ') == std::string_view::npos;
}

bool IsStatusLineStart(std::string_view text) {
  return text.size() >= 12 && text.substr(0, 7) == "HTTP/1." && IsDigit(text[7]) && text[8] == ' ' &&
         IsDigit(text[9]) && IsDigit(text[10]) && IsDigit(text[11]);
}

}  // namespace

StreamStart ClassifyStreamStart(std::string_view first) {
  if (IsPrefixOf(first.substr(0, kHttp2Preface.size()), kHttp2Preface)) {
    return first.size() >= kHttp2Preface.size() ? StreamStart::Http2Preface : StreamStart::Undecided;
  }
  return MethodStart(first.substr(0, kLongestMethod + 2));
}

std::size_t FindRequestLine(std::string_view text) {
  for (std::size_t start = 0; start < text.size();) {
    std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) break;
    if (IsRequestLine(text.substr(start, lf - start))) return start;
    start = lf + 1;
  }
  return std::string_view::npos;
}

std::size_t FindStatusLine(std::string_view text) {
  for (std::size_t start = 0; start < text.size();) {
    if (IsStatusLineStart(text.substr(start))) return start;
    std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return std::string_view::npos;
}

std::string_view UnfinishedTail(std::string_view text) {
  std::size_t lf = text.rfind('\n');
  std::string_view tail = lf == std::string_view::npos ? text : text.substr(lf + 1);
  return tail.size() <= kLongestCarriedLine ? tail : std::string_view();
}

}  // namespace tapline
