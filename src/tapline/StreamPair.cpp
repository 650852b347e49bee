#include "tapline/StreamPair.h"

#include <algorithm>

#include "tapline/HeaderLines.h"
#include "tapline/Http2Frames.h"
#include "tapline/StreamPairLines.h"

namespace tapline {
namespace {

constexpr std::string_view kGap = "capture gap";
constexpr std::string_view kConflict = "ambiguous capture: the same bytes were seen twice with different content";
// Server bytes kept while the client's first bytes are too few to tell the protocol.
constexpr std::size_t kMostEarlyServer = 64 << 10;

CHttp2StreamPair::Dir Http2Dir(CStreamPair::Dir dir) {
  return dir == CStreamPair::Dir::Client ? CHttp2StreamPair::Dir::Client : CHttp2StreamPair::Dir::Server;
}

// The Host field's value, or empty.
std::string_view HostField(std::string_view header) {
  std::string_view host;
  bool first = true;
  ForEachLine(header, [&](std::string_view line) {
    std::string_view name, value;
    if (first || !host.empty() || !SplitField(line, name, value)) {
      first = false;
      return;
    }
    if (EqualsNoCase(name, "host")) host = value;
  });
  return host;
}

// host[:port] as the proxy shows it: no port when it is the default one.
std::string_view WithoutDefaultPort(std::string_view host, std::string_view port) {
  if (host.size() > port.size() && host.substr(host.size() - port.size()) == port) host.remove_suffix(port.size());
  return host;
}

}  // namespace

CStreamPair::CStreamPair(CSniffShared& shared, Identify identify, std::string serverAuthority, bool midStream)
    : m_shared(shared),
      m_identify(std::move(identify)),
      m_strServer(std::move(serverAuthority)),
      m_eRequestMode(midStream ? Mode::Resync : Mode::Probe),
      m_bResponseResync(midStream),
      m_bMayBeHttp2(midStream) {}

const CClientIdentity& CStreamPair::Identity() {
  if (!m_bIdentified) {
    m_identity = m_identify ? m_identify() : CClientIdentity{};
    m_identity.program = ProgramText(m_identity.program, CAPTURE_PROGRAM_SIZE);
    m_bIdentified = true;
  }
  return m_identity;
}

void CStreamPair::StartHttp2(bool midStream) {
  m_h2 = std::make_unique<CHttp2StreamPair>(m_shared.emit, m_shared.nextId, [this]() -> const CClientIdentity& {
    return Identity();
  }, m_strServer, midStream);
  m_h2->SetTls(m_shared.tls);
}

// The sides never follow the content: a server that sends request-shaped
// bytes must not make its own program the client of a planted request.
void CStreamPair::Feed(Dir dir, std::string_view bytes) {
  if (m_h2) return m_h2->Feed(Http2Dir(dir), bytes);
  if (m_bDead || bytes.empty()) return;
  // Joined mid-way: bytes that begin at HTTP/2 frames (or the preface, its SYN
  // missed) make the connection HTTP/2 from here.
  if (m_bMayBeHttp2 && (h2::LooksLikeFrames(bytes) || (dir == Dir::Client && bytes.starts_with(h2::kClientPreface)))) {
    StartHttp2(true);
    return m_h2->Feed(Http2Dir(dir), bytes);
  }
  if (dir == Dir::Client) FeedRequest(bytes);
  else FeedResponse(bytes);
  if (m_eRequestMode == Mode::Framing || !m_bResponseResync) m_bMayBeHttp2 = false;
}

// ---- request side ----

void CStreamPair::FeedRequest(std::string_view bytes) {
  if (m_eRequestMode == Mode::Framing) return PumpRequest(bytes);
  if (m_eRequestMode == Mode::Probe) {
    std::size_t used = ProbeRequest(bytes);
    if (m_h2) return m_h2->Feed(CHttp2StreamPair::Dir::Client, bytes.substr(used));
    if (m_eRequestMode != Mode::Framing) return;
    std::string probe = std::move(m_strProbe);
    m_strProbe.clear();
    PumpRequest(probe);
    return FeedRequest(bytes.substr(used));
  }
  std::string text = std::move(m_strProbe);
  m_strProbe.clear();
  // Bytes that begin with a request line begin a request: what was carried
  // ended the lost one (a body need not end in a line feed).
  if (std::size_t lf = bytes.find('\n'); lf != std::string_view::npos && FindRequestLine(bytes.substr(0, lf + 1)) == 0)
    text.clear();
  text.append(bytes);
  std::size_t at = FindRequestLine(text);
  if (at == std::string::npos) {
    m_strProbe = UnfinishedTail(text);
    return;
  }
  m_request.Reset();
  m_eRequestMode = Mode::Framing;
  PumpRequest(std::string_view(text).substr(at));
}

// Takes the connection's first bytes until they tell what it carries; returns
// how many of bytes it took.
std::size_t CStreamPair::ProbeRequest(std::string_view bytes) {
  constexpr std::size_t kProbeSize = 24;
  std::size_t take = std::min(bytes.size(), kProbeSize - m_strProbe.size());
  m_strProbe.append(bytes.substr(0, take));
  const StreamStart start = ClassifyStreamStart(m_strProbe);
  switch (start) {
    case StreamStart::Undecided: return take;
    case StreamStart::Http1: m_eRequestMode = Mode::Framing; break;
    case StreamStart::Http2Preface:
      StartHttp2(false);
      m_h2->Feed(CHttp2StreamPair::Dir::Client, m_strProbe);
      m_h2->Feed(CHttp2StreamPair::Dir::Server, m_strEarlyServer);
      if (m_bEarlyServerCut) m_h2->Gap(CHttp2StreamPair::Dir::Server);
      break;
    case StreamStart::Other: m_bDead = true; break;
  }
  m_strEarlyServer.clear();
  m_strEarlyServer.shrink_to_fit();
  return take;
}

void CStreamPair::PumpRequest(std::string_view bytes) {
  while (!m_bDead) {
    auto r = m_request.Consume(bytes);
    switch (r.step) {
      case CHttpFramer::Step::NeedMore: return;
      case CHttpFramer::Step::Header:
        bytes.remove_prefix(r.used);
        OnRequestHeader();
        break;
      case CHttpFramer::Step::Body:
        if (m_upload) m_upload->RequestBytes(bytes.substr(0, r.used));
        bytes.remove_prefix(r.used);
        break;
      case CHttpFramer::Step::End:
        m_upload.reset();
        if (bytes.empty()) return;
        break;
      case CHttpFramer::Step::Error: return Drop("malformed request: " + m_request.Error());
    }
  }
}

void CStreamPair::OnRequestHeader() {
  if (m_queue.size() >= kMaxQueued) return Drop("too many requests without an answer");
  const CClientIdentity& who = Identity();
  auto x = std::make_shared<CExchange>(m_shared.emit, m_shared.nextId.fetch_add(1));
  x->Open({who.user, who.program, UrlOf(), m_request.HeaderText(), m_request.IsHead(),
           m_request.IsConnect()});
  m_queue.push_back(x);
  m_upload = x;
  if (m_queue.size() == 1 && !m_bResponseResync) PrepareResponse();
}

// The URL as the proxy shows it: host[:port] and the target, with "https://"
// in front when the bytes came out of TLS.
std::string CStreamPair::UrlOf() const {
  std::string_view target = m_request.Url();
  if (m_request.IsConnect()) return std::string(target);
  const std::string_view scheme = m_shared.tls ? "https://" : "http://";
  const std::string prefix = m_shared.tls ? "https://" : "";
  if (target.size() > scheme.size() && EqualsNoCase(target.substr(0, scheme.size()), scheme))
    return prefix + std::string(target.substr(scheme.size()));
  std::string_view host = HostField(m_request.HeaderText());
  std::string url = prefix;
  url += WithoutDefaultPort(host.empty() ? std::string_view(m_strServer) : host, m_shared.tls ? ":443" : ":80");
  if (target.empty() || target[0] != '/') url += '/';
  return url.append(target);
}

// ---- response side ----

void CStreamPair::FeedResponse(std::string_view bytes) {
  if (m_eRequestMode == Mode::Probe) {  // an HTTP/2 server's settings may come before the client's preface
    m_bEarlyServerCut = m_bEarlyServerCut || m_strEarlyServer.size() + bytes.size() > kMostEarlyServer;
    if (!m_bEarlyServerCut) m_strEarlyServer.append(bytes);
  }
  if (m_queue.empty()) {  // nothing asked: an answer to a request the capture missed
    m_bResponseResync = true;
    m_strRespCarry.clear();
    return;
  }
  if (!m_bResponseResync) return PumpResponse(bytes);
  std::string text = std::move(m_strRespCarry);
  text.append(bytes);
  m_strRespCarry.clear();
  std::size_t at = FindStatusLine(text);
  if (at == std::string::npos) {
    m_strRespCarry = UnfinishedTail(text);
    return;
  }
  m_bResponseResync = false;
  PrepareResponse();
  PumpResponse(std::string_view(text).substr(at));
}

// The framer waits for the answer to the oldest request.
void CStreamPair::PrepareResponse() {
  if (m_queue.empty()) return m_response.Reset();
  m_queue.front()->PrepareResponse(m_response);
}

void CStreamPair::PumpResponse(std::string_view bytes) {
  while (!m_bDead) {
    if (m_queue.empty()) {
      if (!bytes.empty()) FeedResponse(bytes);
      return;
    }
    auto t = m_queue.front()->TakeResponse(m_response, bytes);
    switch (t.step) {
      case CExchange::ResponseStep::NeedMore: return;
      case CExchange::ResponseStep::Interim:
      case CExchange::ResponseStep::Final:
      case CExchange::ResponseStep::Body: bytes.remove_prefix(t.used); break;
      case CExchange::ResponseStep::LeavesHttp:
        OnResponseEnd();
        return Drop("the connection left HTTP");
      case CExchange::ResponseStep::End:
        OnResponseEnd();
        if (bytes.empty()) return;
        break;
      case CExchange::ResponseStep::Error: return Drop("malformed response: " + m_response.Error());
    }
  }
}

void CStreamPair::OnResponseEnd() {
  ExchangePtr x = m_queue.front();
  m_queue.pop_front();
  x->End();
  if (!m_queue.empty()) PrepareResponse();
}

// ---- both sides ----

void CStreamPair::FailAll(std::string_view reason) {
  for (const ExchangePtr& x : m_queue) x->Fail(reason);
  if (m_upload) m_upload->Fail(reason);
  m_queue.clear();
  m_upload.reset();
}

void CStreamPair::Drop(std::string_view reason) {
  FailAll(reason);
  m_bDead = true;
}

void CStreamPair::ResyncRequests() {
  m_upload.reset();
  m_request.Reset();
  m_strProbe.clear();
  m_eRequestMode = Mode::Resync;
}

void CStreamPair::ResyncResponses() {
  m_queue.clear();
  m_bResponseResync = true;
  m_strRespCarry.clear();
}

void CStreamPair::Gap(Dir dir) {
  if (m_h2) return m_h2->Gap(Http2Dir(dir));
  if (m_bDead) return;
  if (dir == Dir::Client) {
    // The request it hit fails; its answer still comes and is framed, unreported.
    if (m_upload) m_upload->Fail(kGap);
    return ResyncRequests();
  }
  // Where the lost bytes ended one answer and began the next is unknown: every
  // awaited answer fails, and the next status line after a new request starts afresh.
  for (const ExchangePtr& x : m_queue) x->Fail(kGap);
  ResyncResponses();
}

// Which exchange the other version belonged to is unknown: every open one fails.
void CStreamPair::Conflict() {
  if (m_h2) return m_h2->Conflict();
  if (m_bDead) return;
  FailAll(kConflict);
  ResyncRequests();
  ResyncResponses();
}

void CStreamPair::Close(Dir dir) {
  if (m_h2) return m_h2->Close(Http2Dir(dir));
  if (m_bDead) return;
  if (dir == Dir::Client) {
    if (m_upload && m_eRequestMode == Mode::Framing && m_request.Finish().step != CHttpFramer::Step::End)
      m_upload->Fail(failure::kClientClosedInsideRequest);
    m_upload.reset();
    return;
  }
  if (!m_queue.empty() && !m_bResponseResync) {
    auto r = m_response.Finish();  // a body delimited by the close ends here
    if (r.step == CHttpFramer::Step::End) OnResponseEnd();
  }
  Drop("the server closed the connection without a whole response");
}

void CStreamPair::Abort(std::string_view reason) {
  if (m_h2) return m_h2->Abort(reason);
  Drop(reason);
}

}  // namespace tapline
