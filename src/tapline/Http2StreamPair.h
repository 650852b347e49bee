// The exchanges of one HTTP/2 connection seen on the wire (cleartext, from
// the client preface or joined mid-connection): each direction's bytes are
// cut into frames and its header blocks decoded with a table of its own;
// every stream is one exchange. No sockets and no packets: CStreamPair hands
// on the bytes of a connection that turned out to speak HTTP/2.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "tapline/ClientAttribution.h"
#include "tapline/Exchange.h"
#include "tapline/HpackInflater.h"
#include "tapline/Http2FrameReader.h"
#include "tapline/Http2HeaderText.h"

namespace tapline {

class CHttp2StreamPair {
 public:
  enum class Dir { Client, Server };
  // Who is behind the client end; asked at the first request.
  using Identity = std::function<const CClientIdentity&()>;
  // Streams open at once past which the connection is dropped.
  static constexpr std::size_t kMaxOpenStreams = 1024;
  // The longest header block (all its frames) taken.
  static constexpr std::size_t kMaxHeaderBlock = 256 << 10;

  // midStream: the start of the connection was not seen: both directions
  // wait for bytes that begin at a frame, and earlier table entries are unknown.
  CHttp2StreamPair(const EmitEvent& emit, std::atomic<uint32_t>& nextId, Identity identity,
                   std::string serverAuthority, bool midStream);

  // The bytes came out of TLS: URLs begin with "https://".
  void SetTls(bool tls) { m_bTls = tls; }
  void Feed(Dir dir, std::string_view bytes);
  // Bytes of dir were lost: what is open fails, and dir picks up at the next
  // bytes that begin at a frame, its earlier table entries unknown.
  void Gap(Dir dir);
  void Conflict();
  void Close(Dir dir);
  void Abort(std::string_view reason);
  bool Dead() const { return m_bDead; }

 private:
  struct Stream {
    CExchange exchange;
    bool requestDone = false;
    bool responded = false;
  };
  // A header block being gathered from HEADERS (or PUSH_PROMISE) and CONTINUATION frames.
  struct Block {
    bool open = false;
    bool promise = false;  // a PUSH_PROMISE's: decoded only to keep the table
    bool endStream = false;
    uint32_t stream = 0;
    std::string bytes;
  };
  struct Side {
    std::size_t preface = 0;  // bytes of the client preface still to come
    bool synced = true;    // reading at a frame boundary
    CHttp2FrameReader reader;
    CHpackInflater table;
    Block block;
  };

  Side& SideOf(Dir dir) { return m_sides[dir == Dir::Client ? 0 : 1]; }
  void Pump(Dir dir, std::string_view bytes);
  bool SkipPreface(Side& side, std::string_view& bytes);
  void OnFrame(Dir dir, const h2::CFrameHeader& h, std::string_view payload);
  void OnData(Dir dir, const h2::CFrameHeader& h, std::string_view payload);
  void OnHeaders(Dir dir, const h2::CFrameHeader& h, std::string_view payload);
  void OnContinuation(Dir dir, const h2::CFrameHeader& h, std::string_view payload);
  void OnBlock(Dir dir);
  void OnRequestBlock(const Block& block, CHpackInflater::Result result, const h2::Fields& fields);
  void OnResponseBlock(Stream& s, const Block& block, CHpackInflater::Result result, const h2::Fields& fields);
  void OnReset(Dir dir, uint32_t stream, uint32_t code);
  void OnGoaway(Dir dir, std::string_view payload);
  void OnSettings(Dir dir, const h2::CFrameHeader& h, std::string_view payload);
  void EndStream(uint32_t id, std::string_view trailers = {});
  void FailStream(uint32_t id, std::string_view reason);
  void FailAll(std::string_view reason);
  void Unsync(Dir dir);
  void Drop(Dir dir, std::string_view what);

  const EmitEvent& m_emit;
  std::atomic<uint32_t>& m_nextId;
  Identity m_identity;
  std::string m_strServer;
  bool m_bTls = false;
  bool m_bDead = false;
  std::array<Side, 2> m_sides;
  std::map<uint32_t, Stream> m_streams;  // open exchanges by stream id
};

}  // namespace tapline
