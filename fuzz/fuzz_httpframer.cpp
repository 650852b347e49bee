// The proxy's HTTP framing fed in pieces cut at points taken from the input,
// each piece in its own allocation so a read past its end is caught. Checks
// the step order (an interim response's header is followed by the next
// header, never by a body or an End), that every step takes only bytes it was
// given, and that the header it reports is exactly the bytes it took for it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "tapline/HttpFramer.h"

using tapline::CHttpFramer;
using Step = CHttpFramer::Step;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// What an accepted request header never holds: a request line other than
// three parts split by single spaces, a folded line, whitespace before a
// field's colon. Each would let the next hop read the request otherwise.
void CheckAcceptedRequest(std::string_view header) {
  std::size_t eol = header.find('\n');
  std::string_view line = header.substr(0, eol);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  Check(std::count(line.begin(), line.end(), ' ') == 2 && line.find('\t') == std::string_view::npos &&
        line.find("  ") == std::string_view::npos);
  for (std::size_t at = eol + 1; at < header.size() && header[at] != '\r' && header[at] != '\n';
       at = header.find('\n', at) + 1) {
    std::size_t colon = header.find(':', at);
    Check(header[at] != ' ' && header[at] != '\t' && colon < header.find('\n', at));
    Check(header[colon - 1] != ' ' && header[colon - 1] != '\t');
  }
}

class CFramerDriver {
 public:
  CFramerDriver(CHttpFramer::Side side, uint32_t seed) : m_framer(side), m_side(side), m_seed(seed) {
    if (side == CHttpFramer::Side::Response && (seed & 1)) ExpectNoBody();
  }

  // Hands one piece to the framer until it wants more; false once it failed.
  bool Feed(std::string_view in) {
    int idle = 0;  // steps in a row that took nothing
    while (true) {
      CHttpFramer::Result r = m_framer.Consume(in);
      Check(r.used <= in.size());
      if (!OnStep(r, in)) return false;
      in.remove_prefix(r.used);
      if (r.step == Step::NeedMore && in.empty()) return true;
      idle = r.used == 0 ? idle + 1 : 0;
      Check(idle < 3);  // the framer must not stall on bytes it was given
    }
  }

  // The peer closed its side.
  void Finish() {
    CHttpFramer::Result r = m_framer.Finish();
    Check(r.used == 0);
    switch (r.step) {
      case Step::End:
        Check(m_inMessage && !m_interim);
        OnEnd();
        Check(m_framer.Finish().step == Step::NeedMore);
        break;
      case Step::NeedMore:
        Check(!m_inMessage && m_taken.find_first_not_of("\r\n") == std::string::npos);
        break;
      case Step::Error: Check(!m_framer.Error().empty()); break;
      default: std::abort();
    }
  }

 private:
  bool OnStep(const CHttpFramer::Result& r, std::string_view in) {
    switch (r.step) {
      case Step::NeedMore:
        Check(!m_inMessage || m_interim || r.used == 0);  // bytes of a header, never of a body
        m_taken.append(in.substr(0, r.used));
        break;
      case Step::Header: OnHeader(in.substr(0, r.used)); break;
      case Step::Body:
        Check(m_inMessage && !m_interim && r.used > 0);
        m_bodyBytes += r.used;
        break;
      case Step::End:
        Check(m_inMessage && !m_interim && r.used == 0);
        OnEnd();
        break;
      case Step::Error:
        Check(r.used == 0 && !m_framer.Error().empty());
        Check(m_framer.Consume(in).step == Step::Error);
        return false;
    }
    return true;
  }

  void OnHeader(std::string_view used) {
    Check(!m_inMessage || m_interim);
    m_taken.append(used);
    // Blank lines before a message belong to no message; the rest is the header.
    std::size_t start = m_taken.find_first_not_of("\r\n");
    Check(start != std::string::npos);
    const std::string& header = m_framer.HeaderText();
    Check(std::string_view(m_taken).substr(start) == header);
    Check(header.size() <= CHttpFramer::kMaxHeaderSize);
    Check(EndsWith(header, "\n\n") || EndsWith(header, "\n\r\n"));
    m_inMessage = true;
    m_status = m_framer.StatusCode();
    m_interim = m_framer.IsInterim();
    if (m_side == CHttpFramer::Side::Response) Check(m_framer.StatusText().rfind(std::to_string(m_status), 0) == 0);
    else CheckAcceptedRequest(header);
    m_bodyBytes = 0;
    m_taken.clear();
  }

  void OnEnd() {
    if (m_side == CHttpFramer::Side::Response) {
      bool noBody = m_noBodyExpected || (m_status >= 100 && m_status < 200) || m_status == 204 || m_status == 304;
      Check(!noBody || m_bodyBytes == 0);
      m_noBodyExpected = false;
      // Now and then the next response answers a HEAD request.
      m_seed = m_seed * 1103515245u + 12345u;
      if ((m_seed >> 16) % 4 == 0) ExpectNoBody();
    }
    m_inMessage = false;
  }

  void ExpectNoBody() {
    m_framer.ExpectNoBody();
    m_noBodyExpected = true;
  }

  CHttpFramer m_framer;
  CHttpFramer::Side m_side;
  uint32_t m_seed;
  std::string m_taken;  // bytes taken since the last message ended
  bool m_inMessage = false;
  bool m_interim = false;  // the last header was an interim response's
  bool m_noBodyExpected = false;
  unsigned m_status = 0;
  std::size_t m_bodyBytes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // First byte: the side (low bit) and the cut seed with the second byte; the rest is the wire.
  auto side = (data[0] & 1) ? CHttpFramer::Side::Response : CHttpFramer::Side::Request;
  uint32_t seed = (data[0] >> 1) | (data[1] << 7);
  std::string_view wire(reinterpret_cast<const char*>(data + 2), size - 2);
  CFramerDriver driver(side, seed);
  std::size_t fed = 0;
  bool going = true;
  while (going && fed < wire.size()) {
    seed = seed * 1103515245u + 12345u;
    std::size_t length = std::min<std::size_t>((seed >> 16) % 97 + 1, wire.size() - fed);
    std::unique_ptr<char[]> piece(new char[length]);
    std::memcpy(piece.get(), wire.data() + fed, length);
    fed += length;
    going = driver.Feed(std::string_view(piece.get(), length));
  }
  if (going) driver.Finish();
  return 0;
}
