/*
 * Splits a URL's extra information at each '&' and each piece at its first '=', after dropping one
 * leading '?'. The remaining text is kept whole for display.
 */
#include "http/UrlParameters.h"

namespace wirelens {
namespace {

void AddParameter(std::string_view text, UrlParameters& out) {
  // Empty pieces, as between the ampersands of "a=1&&b", add nothing.
  if (text.empty()) return;
  std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) {
    out.parameters.emplace_back(std::string(text), std::string());
  } else {
    // Only the first '=' splits: "x=a=b" gives name x and value "a=b".
    out.parameters.emplace_back(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  }
}

}  // namespace

UrlParameters SplitUrlParameters(std::string_view extraInfo) {
  UrlParameters out;
  std::string_view rest = extraInfo;
  if (!rest.empty() && rest.front() == '?') rest.remove_prefix(1);
  out.displayText.assign(rest);
  // Percent escapes and "+" stay as captured; the fragment stays in the last value.
  while (!rest.empty()) {
    std::size_t amp = rest.find('&');
    if (amp == std::string_view::npos) break;
    AddParameter(rest.substr(0, amp), out);
    rest.remove_prefix(amp + 1);
  }
  AddParameter(rest, out);
  return out;
}

}  // namespace wirelens
