#include "filters/FilterMatching.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "http/HeaderAccess.h"

namespace wirelens {
namespace {

constexpr std::array<bool, 256> kIsDelimiter = [] {
  std::array<bool, 256> table{};
  for (char c : WORD_DELIMITERS) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

bool IsDelimiter(char c) { return kIsDelimiter[static_cast<unsigned char>(c)]; }
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
bool IsHighByte(char c) { return static_cast<unsigned char>(c) >= 0x80; }
std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

// Lowered working copies. The buffers keep their capacity between calls, so
// the test allocates nothing once they have grown to the usual sizes.
struct Scratch {
  std::string header, url, name, value, text;
  std::vector<std::size_t> colons;
  std::vector<std::pair<std::string, std::ptrdiff_t>> otherNames;
};
thread_local Scratch t_scratch;

// On a whole header glibc's memmem is several times faster than a
// first-byte scan; on a URL or a header line its set-up costs more than it
// saves.
std::size_t Find(std::string_view text, std::string_view pattern, std::size_t start) {
  if (start > text.size()) return std::string_view::npos;
  if (text.size() - start < 256) return text.find(pattern, start);
  const void* hit = memmem(text.data() + start, text.size() - start, pattern.data(), pattern.size());
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : std::string_view::npos;
}

std::string_view LowerInto(std::string_view text, std::string& buffer) {
  buffer.resize(text.size());
  // Branch-free over raw bytes so that it vectorises: every test lowers a header.
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  auto* out = reinterpret_cast<unsigned char*>(buffer.data());
  for (std::size_t i = 0, n = text.size(); i < n; ++i)
    out[i] = static_cast<unsigned char>(in[i] + (static_cast<unsigned char>(in[i] - 'A') < 26 ? 'a' - 'A' : 0));
  return buffer;
}

// FindNoCase on a text already lowered: a plain search then gives the same
// answer, as long as a pattern with a high byte is refused (such a byte can
// match no text byte).
std::ptrdiff_t FindLowered(std::string_view lowered, std::string_view pattern, std::size_t start) {
  if (pattern.empty() || std::any_of(pattern.begin(), pattern.end(), IsHighByte)) return -1;
  if (start > lowered.size()) return -1;
  std::size_t at = Find(lowered, pattern, start);
  return at == std::string_view::npos ? -1 : static_cast<std::ptrdiff_t>(at);
}

// Whether word is one of the words that the word scanner yields from text:
// an occurrence with a delimiter or the end of the text on each side. A
// word never holds a delimiter and is never empty.
bool ContainsWord(std::string_view lowered, std::string_view word) {
  if (word.empty() || std::any_of(word.begin(), word.end(), IsDelimiter)) return false;
  for (std::size_t at = Find(lowered, word, 0); at != std::string_view::npos; at = Find(lowered, word, at + 1)) {
    std::size_t end = at + word.size();
    bool startsWord = at == 0 || IsDelimiter(lowered[at - 1]);
    bool endsWord = end == lowered.size() || IsDelimiter(lowered[end]);
    if (startsWord && endsWord) return true;
  }
  return false;
}

// The phrase runs from after the opening quote to the next quote or the end;
// it has no length limit.
bool ValueMatchesLowered(std::string_view value, std::string_view lowered) {
  bool isPhrase = !value.empty() && value.front() == '"' && value.back() == '"';
  if (!isPhrase) return ContainsWord(lowered, value);
  std::string_view phrase = value.substr(1);
  phrase = phrase.substr(0, phrase.find('"'));
  return FindLowered(lowered, phrase, 0) != -1;
}

// The request's two texts, lowered once per test and only when a rule looks.
class LoweredRequest {
 public:
  LoweredRequest(std::string_view header, std::string_view url) : m_header(UpToNul(header)), m_url(UpToNul(url)) {}
  std::string_view Header() {
    if (!m_headerReady) {
      m_header = LowerInto(m_header, t_scratch.header);
      m_headerReady = true;
    }
    return m_header;
  }
  std::string_view Url() {
    if (!m_urlReady) {
      m_url = LowerInto(m_url, t_scratch.url);
      m_urlReady = true;
    }
    return m_url;
  }
  // FindLowered of a field name in the header. A name ending with its colon
  // can only end at one of the header's few colons, so those are indexed once
  // and tried in order instead of scanning the whole header for every rule.
  std::ptrdiff_t FindFieldName(std::string_view name) {
    std::string_view header = Header();
    if (name.empty() || name.back() != ':' || std::any_of(name.begin(), name.end(), IsHighByte))
      return FindOtherName(name);
    for (std::size_t colon : Colons()) {
      if (colon + 1 < name.size()) continue;
      std::size_t start = colon + 1 - name.size();
      if (header.compare(start, name.size(), name) == 0) return static_cast<std::ptrdiff_t>(start);
    }
    return -1;
  }

 private:
  // Names without a colon are mostly the special names falling through, the
  // same for many rules: each is searched once per request.
  std::ptrdiff_t FindOtherName(std::string_view name) {
    auto& known = t_scratch.otherNames;
    for (std::size_t i = 0; i < m_otherNameCount; ++i)
      if (known[i].first == name) return known[i].second;
    std::ptrdiff_t found = FindLowered(Header(), name, 0);
    if (m_otherNameCount == known.size()) known.emplace_back();
    known[m_otherNameCount].first.assign(name);
    known[m_otherNameCount++].second = found;
    return found;
  }

  const std::vector<std::size_t>& Colons() {
    if (!m_colonsReady) {
      std::string_view header = Header();
      t_scratch.colons.clear();
      for (std::size_t at = header.find(':'); at != std::string_view::npos; at = header.find(':', at + 1))
        t_scratch.colons.push_back(at);
      m_colonsReady = true;
    }
    return t_scratch.colons;
  }

  std::string_view m_header, m_url;
  bool m_headerReady = false, m_urlReady = false, m_colonsReady = false;
  std::size_t m_otherNameCount = 0;
};

bool EqualsNoCase(std::string_view lowered, std::string_view text) {
  return lowered.size() == text.size() &&
         std::equal(lowered.begin(), lowered.end(), text.begin(), [](char a, char b) { return a == LowerAscii(b); });
}

bool RuleMatchesLowered(const FILTER_RULE& rule, LoweredRequest& request) {
  std::string_view name = LowerInto(UpToNul(rule.name), t_scratch.name);
  std::string_view value = LowerInto(UpToNul(rule.value), t_scratch.value);
  if (EqualsNoCase(name, FILTER_NAME_URL) && ValueMatchesLowered(value, request.Url())) return true;
  if (EqualsNoCase(name, FILTER_NAME_ANY_HEADER) && ValueMatchesLowered(value, request.Header())) return true;
  // Otherwise (a special name whose value was not found included) the name
  // is a header field name: the rest of the line it is first found on.
  std::string_view header = request.Header();
  std::ptrdiff_t found = request.FindFieldName(name);
  if (found < 0) return false;
  std::size_t after = static_cast<std::size_t>(found) + name.size();
  std::ptrdiff_t lineEnd = FindLowered(header, "\n", after);
  if (lineEnd < 0) return false;
  return ValueMatchesLowered(value, header.substr(after, static_cast<std::size_t>(lineEnd) - after));
}

}  // namespace

bool PassesFilters(std::string_view requestHeader, std::string_view url) {
  if (g_EnableFilters == 0) return true;
  LoweredRequest request(requestHeader, url);
  for (const FILTER_RULE& rule : g_FilterRules) {
    if (rule.mode == FILTER_HIDE_MATCHING && RuleMatchesLowered(rule, request)) return false;
    if (rule.mode == FILTER_SHOW_ONLY_MATCHING && !RuleMatchesLowered(rule, request)) return false;
  }
  return true;
}

bool RuleMatches(const FILTER_RULE& rule, std::string_view requestHeader, std::string_view url) {
  LoweredRequest request(requestHeader, url);
  return RuleMatchesLowered(rule, request);
}

bool ValueMatches(std::string_view value, std::string_view text) {
  return ValueMatchesLowered(UpToNul(value), LowerInto(UpToNul(text), t_scratch.text));
}

std::ptrdiff_t FindNoCase(std::string_view text, std::string_view pattern, std::size_t start) {
  return FindLowered(LowerInto(UpToNul(text), t_scratch.text), UpToNul(pattern), start);
}

}  // namespace wirelens
