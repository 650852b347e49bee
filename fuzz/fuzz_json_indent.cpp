// Indents the input as JSON and checks it against an independent parser:
// whatever it accepts is indented, indenting again changes nothing, and only
// whitespace outside strings differs from the input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "http/JsonIndent.h"

using namespace wirelens;

namespace {

// The input without whitespace outside strings.
std::string Tokens(std::string_view json) {
  std::string out;
  bool inString = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (inString) {
      out += c;
      if (c == '\\' && i + 1 < json.size()) out += json[++i];
      else if (c == '"') inString = false;
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      out += c;
      inString = c == '"';
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  std::string out;
  const JsonIndentResult result = IndentJson(json, out);
  // The other parser takes a NUL byte for the end of its input.
  const bool comparable = json.find('\0') == std::string_view::npos;
  if (!result.ok && !result.tooLarge && comparable && nlohmann::json::accept(json)) std::abort();
  if (!result.ok) {
    if (result.errorOffset > size) std::abort();
    return 0;
  }
  std::string again;
  if (!IndentJson(out, again).ok || again != out) std::abort();
  const std::string_view body = json.starts_with("\xEF\xBB\xBF") ? json.substr(3) : json;
  if (Tokens(body) != Tokens(out)) std::abort();
  return 0;
}
