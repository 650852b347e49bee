#include "filters/FilterMatching.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "base/AsciiText.h"
#include "http/HeaderAccess.h"

namespace wirelens {
namespace {

constexpr std::array<bool, 256> kIsDelimiter = [] {
  std::array<bool, 256> table{};
  for (char c : WORD_DELIMITERS) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

bool IsDelimiter(char c) { return kIsDelimiter[static_cast<unsigned char>(c)]; }
bool IsHighByte(char c) { return static_cast<unsigned char>(c) >= 0x80; }
std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }


// Lowered working copies. The buffers keep their capacity between calls, so
// the test allocates nothing once they have grown to the usual sizes.
struct Scratch {
  std::string header, url, text;
  std::vector<std::size_t> colons;
  std::string beforeColons;  // the byte before each colon (NUL for one at 0)
  std::vector<std::pair<std::string, std::ptrdiff_t>> otherNames;
};
thread_local Scratch t_scratch;

// A first-byte scan like string_view::find, but a candidate is compared in
// full only when its second byte matches too: most candidates fail there,
// and the call to memcmp costs more than the search around it.
std::size_t Find(std::string_view text, std::string_view pattern, std::size_t start) {
  if (start > text.size() || pattern.size() > text.size() - start) return std::string_view::npos;
  if (pattern.empty()) return start;
  const char* base = text.data();
  const char* p = base + start;
  const char* last = base + text.size() - pattern.size();  // the last place a match can start
  while (p <= last) {
    p = static_cast<const char*>(std::memchr(p, pattern[0], static_cast<std::size_t>(last - p) + 1));
    if (!p) break;
    if (pattern.size() == 1 ||
        (p[1] == pattern[1] && std::memcmp(p + 2, pattern.data() + 2, pattern.size() - 2) == 0))
      return static_cast<std::size_t>(p - base);
    ++p;
  }
  return std::string_view::npos;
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

// A rule with the work that does not depend on the request done once: its
// texts cut at a NUL and lowered, its kind of name found.
struct PreparedRule {
  int32_t mode = FILTER_HIDE_MATCHING;
  bool url = false, anyHeader = false;  // the special names
  bool colonName = false;               // ends with its colon, no byte above 0x7F
  char beforeColon = 0;                 // the byte before that colon
  std::string name, value;
};

PreparedRule Prepare(const FILTER_RULE& rule) {
  PreparedRule p;
  p.mode = rule.mode;
  std::string_view name = UpToNul(rule.name);
  p.url = EqualsNoCase(name, FILTER_NAME_URL);
  p.anyHeader = EqualsNoCase(name, FILTER_NAME_ANY_HEADER);
  LowerInto(name, p.name);
  LowerInto(UpToNul(rule.value), p.value);
  p.colonName = !name.empty() && name.back() == ':' && std::none_of(name.begin(), name.end(), IsHighByte);
  if (p.name.size() >= 2) p.beforeColon = p.name[p.name.size() - 2];
  return p;
}

// The list prepared for the rules last seen on this thread. Checking that
// they are still the same costs a compare of a few short strings, far less
// than preparing every rule for every request.
const std::vector<PreparedRule>& PreparedRules(const std::vector<FILTER_RULE>& rules) {
  thread_local std::vector<FILTER_RULE> seen;
  thread_local std::vector<PreparedRule> prepared;
  if (prepared.size() != rules.size() || seen != rules) {
    seen = rules;
    prepared.clear();
    for (const FILTER_RULE& rule : rules) prepared.push_back(Prepare(rule));
  }
  return prepared;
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
  // FindLowered of the rule's field name in the header. A name ending with
  // its colon can only end at one of the header's few colons, so those are
  // indexed once and tried in order instead of scanning the whole header
  // for every rule.
  std::ptrdiff_t FindFieldName(const PreparedRule& rule) {
    const std::string_view name = rule.name;
    if (!rule.colonName) return FindOtherName(name);
    std::string_view header = Header();
    const std::vector<std::size_t>& colons = Colons();
    if (name.size() == 1) return colons.empty() ? -1 : static_cast<std::ptrdiff_t>(colons.front());
    // The byte before the colon rules out almost every colon at once.
    const std::string_view befores = t_scratch.beforeColons;
    for (std::size_t i = befores.find(rule.beforeColon); i != std::string_view::npos;
         i = befores.find(rule.beforeColon, i + 1)) {
      std::size_t colon = colons[i];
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
      t_scratch.beforeColons.clear();
      for (std::size_t at = header.find(':'); at != std::string_view::npos; at = header.find(':', at + 1)) {
        t_scratch.colons.push_back(at);
        t_scratch.beforeColons.push_back(at ? header[at - 1] : '\0');
      }
      m_colonsReady = true;
    }
    return t_scratch.colons;
  }

  std::string_view m_header, m_url;
  bool m_headerReady = false, m_urlReady = false, m_colonsReady = false;
  std::size_t m_otherNameCount = 0;
};

bool RuleMatchesLowered(const PreparedRule& rule, LoweredRequest& request) {
  if (rule.url && ValueMatchesLowered(rule.value, request.Url())) return true;
  if (rule.anyHeader && ValueMatchesLowered(rule.value, request.Header())) return true;
  // Otherwise (a special name whose value was not found included) the name
  // is a header field name: the rest of the line it is first found on.
  std::string_view header = request.Header();
  std::ptrdiff_t found = request.FindFieldName(rule);
  if (found < 0) return false;
  std::size_t after = static_cast<std::size_t>(found) + rule.name.size();
  std::size_t lineEnd = header.find('\n', after);
  if (lineEnd == std::string_view::npos) return false;
  return ValueMatchesLowered(rule.value, header.substr(after, lineEnd - after));
}

}  // namespace

bool PassesFilters(std::string_view requestHeader, std::string_view url) {
  if (g_EnableFilters == 0) return true;
  LoweredRequest request(requestHeader, url);
  for (const PreparedRule& rule : PreparedRules(g_FilterRules)) {
    if (rule.mode == FILTER_HIDE_MATCHING && RuleMatchesLowered(rule, request)) return false;
    if (rule.mode == FILTER_SHOW_ONLY_MATCHING && !RuleMatchesLowered(rule, request)) return false;
  }
  return true;
}

bool RuleMatches(const FILTER_RULE& rule, std::string_view requestHeader, std::string_view url) {
  LoweredRequest request(requestHeader, url);
  return RuleMatchesLowered(Prepare(rule), request);
}

bool ValueMatches(std::string_view value, std::string_view text) {
  return ValueMatchesLowered(UpToNul(value), LowerInto(UpToNul(text), t_scratch.text));
}

std::ptrdiff_t FindNoCase(std::string_view text, std::string_view pattern, std::size_t start) {
  return FindLowered(LowerInto(UpToNul(text), t_scratch.text), UpToNul(pattern), start);
}

}  // namespace wirelens
