#include "tapline/Http2StreamPair.h"

#include <algorithm>

namespace tapline {
namespace {

constexpr std::string_view kGap = "capture gap";
constexpr std::string_view kConflict = "ambiguous capture: the same bytes were seen twice with different content";
constexpr std::string_view kLost = "capture gap: header fields refer to what the capture did not see";
// Frames of a connection joined mid-way may be as long as its peers agreed before.
constexpr uint32_t kUnknownMaxFrame = 1 << 20;
constexpr uint32_t kLargestMaxFrame = (1 << 24) - 1;

const char* SideName(CHttp2StreamPair::Dir dir) { return dir == CHttp2StreamPair::Dir::Client ? "client" : "server"; }

}  // namespace

CHttp2StreamPair::CHttp2StreamPair(const EmitEvent& emit, std::atomic<uint32_t>& nextId, Identity identity,
                                   std::string serverAuthority, bool midStream)
    : m_emit(emit), m_nextId(nextId), m_identity(std::move(identity)), m_strServer(std::move(serverAuthority)) {
  SideOf(Dir::Client).preface = midStream ? 0 : h2::kClientPreface.size();
  if (midStream)
    for (Dir dir : {Dir::Client, Dir::Server}) Unsync(dir);
}

// ---- bytes to frames ----

void CHttp2StreamPair::Feed(Dir dir, std::string_view bytes) {
  Side& side = SideOf(dir);
  if (m_bDead || bytes.empty() || !SkipPreface(side, bytes)) return;
  if (!side.synced) {
    // Only bytes that start at a frame are read: the rest of a frame cut by the loss cannot be placed.
    if (dir == Dir::Client && bytes.starts_with(h2::kClientPreface)) {
      bytes.remove_prefix(h2::kClientPreface.size());
    } else if (!h2::LooksLikeFrames(bytes)) {
      return;
    }
    side.synced = true;
  }
  Pump(dir, bytes);
}

// False while the preface is not through (or was not the preface); bytes then start after it.
bool CHttp2StreamPair::SkipPreface(Side& side, std::string_view& bytes) {
  if (side.preface == 0) return true;
  const std::string_view rest = h2::kClientPreface.substr(h2::kClientPreface.size() - side.preface);
  const std::size_t n = std::min(rest.size(), bytes.size());
  if (bytes.substr(0, n) != rest.substr(0, n)) {
    Drop(Dir::Client, "the client preface is missing");
    return false;
  }
  bytes.remove_prefix(n);
  side.preface -= n;
  return side.preface == 0 && !bytes.empty();
}

void CHttp2StreamPair::Pump(Dir dir, std::string_view bytes) {
  Side& side = SideOf(dir);
  while (!m_bDead && side.synced) {
    switch (side.reader.Next(bytes)) {
      case CHttp2FrameReader::Step::NeedMore: return;
      case CHttp2FrameReader::Step::TooLong:
        return Drop(dir, "a frame longer than the peer allows");
      case CHttp2FrameReader::Step::Frame:
        OnFrame(dir, side.reader.Header(), side.reader.Payload());
        break;
    }
  }
}

// ---- frames ----

void CHttp2StreamPair::OnFrame(Dir dir, const h2::CFrameHeader& h, std::string_view payload) {
  Side& side = SideOf(dir);
  if (side.block.open && h.type != h2::kContinuation) return Drop(dir, "a header block cut by another frame");
  if (std::string error = h2::ShapeError(h); !error.empty()) return Drop(dir, error);
  switch (h.type) {
    case h2::kData: return OnData(dir, h, payload);
    case h2::kHeaders:
    case h2::kPushPromise: return OnHeaders(dir, h, payload);
    case h2::kContinuation: return OnContinuation(dir, h, payload);
    case h2::kRstStream: return OnReset(dir, h.stream, h2::ReadUint32(payload));
    case h2::kSettings: return OnSettings(dir, h, payload);
    case h2::kGoaway: return OnGoaway(dir, payload);
    default: return;  // PRIORITY, PING, WINDOW_UPDATE and unknown types change no exchange
  }
}

void CHttp2StreamPair::OnData(Dir dir, const h2::CFrameHeader& h, std::string_view payload) {
  if (!h2::StripPadding(h, payload)) return Drop(dir, "DATA padding longer than the frame");
  auto it = m_streams.find(h.stream);
  if (it == m_streams.end()) return;  // a stream the capture did not see open
  Stream& s = it->second;
  const bool ends = h.flags & h2::kEndStream;
  if (dir == Dir::Client) {
    if (!s.requestDone) s.exchange.RequestBytes(payload);
    s.requestDone = s.requestDone || ends;
    return;
  }
  if (!s.responded) return FailStream(h.stream, "malformed response: DATA before its header");
  s.exchange.ResponseBytes(payload);
  if (ends) EndStream(h.stream);
}

void CHttp2StreamPair::OnHeaders(Dir dir, const h2::CFrameHeader& h, std::string_view payload) {
  if (!h2::StripPadding(h, payload)) return Drop(dir, "header padding longer than the frame");
  Block& block = SideOf(dir).block;
  block = {};
  block.promise = h.type == h2::kPushPromise;
  if (block.promise) {
    if (payload.size() < 4) return Drop(dir, "PUSH_PROMISE too short");
    payload.remove_prefix(4);  // the promised stream, which is not followed
  }
  block.open = true;
  block.endStream = !block.promise && (h.flags & h2::kEndStream);
  block.stream = h.stream;
  block.bytes.assign(payload);
  if (h.flags & h2::kEndHeaders) OnBlock(dir);
}

void CHttp2StreamPair::OnContinuation(Dir dir, const h2::CFrameHeader& h, std::string_view payload) {
  Block& block = SideOf(dir).block;
  if (!block.open || block.stream != h.stream) return Drop(dir, "CONTINUATION without its header block");
  if (block.bytes.size() + payload.size() > kMaxHeaderBlock) return Drop(dir, "a header block too large");
  block.bytes.append(payload);
  if (h.flags & h2::kEndHeaders) OnBlock(dir);
}

// Every block is decoded, whether or not its stream is followed: the table changes with each.
void CHttp2StreamPair::OnBlock(Dir dir) {
  Side& side = SideOf(dir);
  const Block block = std::move(side.block);
  side.block = {};
  h2::Fields fields;
  const CHpackInflater::Result result = side.table.Inflate(block.bytes, fields);
  if (result == CHpackInflater::Result::Malformed) return Drop(dir, "header fields that do not decode");
  if (block.promise) return;
  auto it = m_streams.find(block.stream);
  if (dir == Dir::Client) {
    if (it == m_streams.end()) return OnRequestBlock(block, result, fields);
    it->second.requestDone = it->second.requestDone || block.endStream;  // the request's trailers
    return;
  }
  if (it != m_streams.end()) OnResponseBlock(it->second, block, result, fields);
}

void CHttp2StreamPair::OnRequestBlock(const Block& block, CHpackInflater::Result result, const h2::Fields& fields) {
  // Trailers of a stream opened before the capture began, or a request too lost to name.
  if (!h2::IsRequest(fields)) return;
  if (m_streams.size() >= kMaxOpenStreams) return Drop(Dir::Client, "too many streams open at once");
  const CClientIdentity none;
  const CClientIdentity& who = m_identity ? m_identity() : none;
  Stream& s = m_streams.try_emplace(block.stream, Stream{CExchange(m_emit, m_nextId.fetch_add(1))}).first->second;
  const std::string error = h2::FieldError(fields);
  // A field that would break the text's lines shows blanked; the exchange fails below.
  const h2::Fields shown = error.empty() ? fields : h2::BlankLineBytes(fields);
  s.exchange.Open({who.user, who.program, h2::RequestUrl(shown, m_strServer, m_bTls), h2::RequestText(shown), false,
                   h2::FieldValue(fields, ":method") == "CONNECT", true});
  s.requestDone = block.endStream;
  if (result == CHpackInflater::Result::Lost) return FailStream(block.stream, kLost);
  if (!error.empty()) return FailStream(block.stream, "malformed request: " + error);
}

void CHttp2StreamPair::OnResponseBlock(Stream& s, const Block& block, CHpackInflater::Result result,
                                       const h2::Fields& fields) {
  if (result == CHpackInflater::Result::Lost) return FailStream(block.stream, kLost);
  if (std::string error = h2::FieldError(fields); !error.empty())
    return FailStream(block.stream, "malformed response: " + error);
  if (s.responded) {  // trailers end the stream
    if (block.endStream) EndStream(block.stream, h2::FieldLines(fields));
    return;
  }
  const std::string_view status = h2::FieldValue(fields, ":status");
  if (status.empty()) return FailStream(block.stream, "malformed response: no :status");
  if (status[0] == '1' && !block.endStream) return;  // interim: no event
  s.responded = true;
  s.exchange.Answered(status, h2::ResponseText(fields));
  if (block.endStream) EndStream(block.stream);
}

void CHttp2StreamPair::OnReset(Dir dir, uint32_t stream, uint32_t code) {
  FailStream(stream, std::string("the stream was reset by the ") + SideName(dir) + ": " + h2::ErrorCodeName(code));
}

// The peer took no stream of the receiver's above the last id: those fail,
// the rest go on. The client's streams are the only ones followed.
void CHttp2StreamPair::OnGoaway(Dir dir, std::string_view payload) {
  if (dir != Dir::Server) return;
  const uint32_t last = h2::ReadUint32(payload) & 0x7fffffffu;
  const std::string reason = "the server went away before taking the stream: " +
                             h2::ErrorCodeName(h2::ReadUint32(payload.substr(4)));
  while (!m_streams.empty() && m_streams.rbegin()->first > last) FailStream(m_streams.rbegin()->first, reason);
}

// The largest frame the sender of these settings takes from its peer.
void CHttp2StreamPair::OnSettings(Dir dir, const h2::CFrameHeader& h, std::string_view payload) {
  if (h.flags & h2::kAck) return;
  CHttp2FrameReader& peer = SideOf(dir == Dir::Client ? Dir::Server : Dir::Client).reader;
  for (; payload.size() >= 6; payload.remove_prefix(6)) {
    const uint16_t id = static_cast<uint16_t>(static_cast<uint8_t>(payload[0]) << 8 | static_cast<uint8_t>(payload[1]));
    const uint32_t value = h2::ReadUint32(payload.substr(2));
    // Taken at once, and never below what was allowed: frames sent before the peer saw it are not refused.
    if (id == h2::kSettingMaxFrameSize && value <= kLargestMaxFrame)
      peer.SetMaxLength(std::max(peer.MaxLength(), value));
  }
}

// ---- exchanges ----

void CHttp2StreamPair::EndStream(uint32_t id, std::string_view trailers) {
  auto it = m_streams.find(id);
  if (it == m_streams.end()) return;
  it->second.exchange.End(trailers);
  m_streams.erase(it);
}

void CHttp2StreamPair::FailStream(uint32_t id, std::string_view reason) {
  auto it = m_streams.find(id);
  if (it == m_streams.end()) return;
  it->second.exchange.Fail(reason);
  m_streams.erase(it);
}

void CHttp2StreamPair::FailAll(std::string_view reason) {
  for (auto& [id, s] : m_streams) s.exchange.Fail(reason);
  m_streams.clear();
}

// Where the next frame begins is unknown, and so is what the lost blocks put in the table.
void CHttp2StreamPair::Unsync(Dir dir) {
  Side& side = SideOf(dir);
  side.synced = false;
  side.preface = 0;
  side.block = {};
  side.reader.Reset();
  side.reader.SetMaxLength(kUnknownMaxFrame);
  side.table.StartUnknown();
}

void CHttp2StreamPair::Drop(Dir dir, std::string_view what) {
  FailAll(std::string("malformed HTTP/2 from the ") + SideName(dir) + ": " + std::string(what));
  m_bDead = true;
}

// ---- the connection ----

void CHttp2StreamPair::Gap(Dir dir) {
  if (m_bDead) return;
  FailAll(kGap);
  Unsync(dir);
}

void CHttp2StreamPair::Conflict() {
  if (m_bDead) return;
  FailAll(kConflict);
  for (Dir dir : {Dir::Client, Dir::Server}) Unsync(dir);
}

// The server's FIN ends what it has not answered; the client may close its
// side and still be answered.
void CHttp2StreamPair::Close(Dir dir) {
  if (m_bDead || dir == Dir::Client) return;
  FailAll(failure::kServerClosedInsideResponse);
  m_bDead = true;
}

void CHttp2StreamPair::Abort(std::string_view reason) {
  FailAll(reason);
  m_bDead = true;
}

}  // namespace tapline
