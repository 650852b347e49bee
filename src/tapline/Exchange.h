// One exchange as the proxy and the passive capture both see it, without any
// I/O: the rules that shape it (a HEAD's response has no body, an interim
// response is no item, 101 and an accepted CONNECT leave HTTP, the rest of an
// upload after the final response is not told) and its events, each at most
// once: opened, data, answered, then ended or failed.
#pragma once

#include <cstdint>
#include <string_view>

#include "tapline/ExchangeEmitter.h"
#include "tapline/HttpFramer.h"

namespace tapline {

// Why an exchange failed, where both sources can say the same.
namespace failure {
inline constexpr std::string_view kClientClosedInsideRequest = "the client closed the connection inside the request";
inline constexpr std::string_view kServerClosedInsideResponse =
    "the server closed the connection before the response was complete";
}  // namespace failure

class CExchange {
 public:
  // What a response header means for the exchange.
  enum class Answer {
    Interim,     // 100 Continue, 103 Early Hints: passed on, no event
    Final,       // the response; its body follows
    LeavesHttp,  // 101, or 2xx to a CONNECT: what follows is not HTTP/1.x
  };
  struct Request {
    std::string_view user, program;
    std::string_view url;     // without scheme
    std::string_view header;  // as it goes on
    bool head = false;        // the response has no body
    bool connect = false;     // a 2xx answer makes a tunnel
    bool duplex = false;      // the upload goes on after the answer began (an HTTP/2 stream)
  };

  CExchange() = default;
  CExchange(const EmitEvent& emit, uint32_t id) : m_out(emit, id) {}

  // The request header: the exchange is open from here.
  void Open(const Request& request);
  // The framer waits for this exchange's response.
  void PrepareResponse(CHttpFramer& response) const;
  // The response header the framer just read.
  Answer OnResponseHeader(const CHttpFramer& response);
  // One step of the response's framer over in, taken by the exchange: a
  // header is judged, body bytes are emitted. What the step was, and the
  // bytes of in it took (Body: the body bytes).
  enum class ResponseStep { NeedMore, Interim, Final, LeavesHttp, Body, End, Error };
  struct Taken {
    ResponseStep step;
    std::size_t used;
  };
  Taken TakeResponse(CHttpFramer& response, std::string_view in);
  // An answer of the proxy's own (the 200 to a CONNECT).
  void Answered(std::string_view status, std::string_view header);
  // Body bytes as they crossed the wire; request bytes only until the final
  // response, unless the exchange is duplex.
  void RequestBytes(std::string_view bytes) {
    if (!m_bResponded || m_bDuplex) Data(CE_REQUEST_DATA, bytes, bytes.size());
  }
  void ResponseBytes(std::string_view bytes) { Data(CE_RESPONSE_DATA, bytes, bytes.size()); }
  // Tunnelled bytes are counted, not stored: an event carries the new size alone.
  void Tunnelled(bool fromServer, std::size_t n) { Data(fromServer ? CE_RESPONSE_DATA : CE_REQUEST_DATA, {}, n); }
  // The response is complete; trailers: its trailer fields, "name: value\r\n" each.
  void End(std::string_view trailers = {});
  void Fail(std::string_view reason);

  uint32_t Id() const { return m_out.Id(); }
  bool IsOpen() const { return m_bOpen; }
  bool Responded() const { return m_bResponded; }
  bool IsConnect() const { return m_bConnect; }
  // The final answer was 101 Switching Protocols.
  bool Switched() const { return m_bSwitched; }

 private:
  void Data(int32_t kind, std::string_view bytes, std::size_t counted);

  CExchangeEmitter m_out;
  bool m_bHead = false;
  bool m_bConnect = false;
  bool m_bDuplex = false;
  bool m_bOpen = false;
  bool m_bResponded = false;
  bool m_bSwitched = false;
};

}  // namespace tapline
