// Message boundaries of an HTTP/1.x byte stream, without any I/O: the proxy
// feeds it what it read and learns which bytes are header, which are body (as
// they are on the wire, chunk framing included) and where a message ends.
#pragma once

#include <http_parser.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tapline {

class CHttpFramer {
 public:
  enum class Side { Request, Response };
  // Per message: (NeedMore)* Header (Body)* End, or Error at any point. An
  // interim response (1xx but 101) has no End: its Header step is followed
  // by the next response's steps, as the exchange goes on.
  enum class Step { NeedMore, Header, Body, End, Error };
  struct Result {
    Step step;
    std::size_t used;  // input bytes this step took (Body: the body bytes)
  };
  // Longest header accepted; longer ones are an error.
  static constexpr std::size_t kMaxHeaderSize = 64 * 1024;

  explicit CHttpFramer(Side side);
  CHttpFramer(const CHttpFramer&) = delete;
  CHttpFramer& operator=(const CHttpFramer&) = delete;

  // Takes bytes from the front of in; call again with the rest.
  Result Consume(std::string_view in);
  // The peer closed its side: End for a body delimited by the close, Error
  // when a message was cut short or a final response is still owed after an
  // interim one, NeedMore when no message had begun.
  Result Finish();
  // Forgets any message in progress (a new connection begins).
  void Reset() {
    m_bNoBodyExpected = false;
    m_bFinalOwed = false;
    BeginMessage();
  }
  // The next response belongs to a HEAD request: it has no body.
  void ExpectNoBody() { m_bNoBodyExpected = true; }

  // Valid from the Header step until the next message begins.
  const std::string& HeaderText() const { return m_strHeader; }
  const std::string& Url() const { return m_strUrl; }  // request target
  unsigned Method() const { return m_nMethod; }       // enum http_method
  unsigned StatusCode() const { return m_nStatus; }
  std::string StatusText() const;                      // "200 OK"
  bool IsConnect() const { return m_eSide == Side::Request && m_nMethod == HTTP_CONNECT; }
  bool IsHead() const { return m_eSide == Side::Request && m_nMethod == HTTP_HEAD; }
  bool IsInterim() const { return m_nStatus >= 100 && m_nStatus < 200 && m_nStatus != 101; }
  // HTTP/1.0 or older (an HTTP/1.0 client must not be sent interim responses).
  bool IsHttp10OrOlder() const { return m_nVersion < 11; }
  // Whether the connection may carry another message after this one.
  bool KeepAlive() const { return m_bKeepAlive; }
  bool HasStarted() const { return !m_strHeader.empty() || m_ePhase != Phase::Header; }
  const std::string& Error() const { return m_strError; }

 private:
  enum class Phase { Header, Body, Interim, Complete, Failed };
  static int OnUrl(http_parser* p, const char* at, std::size_t n);
  static int OnStatus(http_parser* p, const char* at, std::size_t n);
  static int OnHeadersComplete(http_parser* p);
  static int OnMessageComplete(http_parser* p);

  void BeginMessage();
  Result ConsumeHeader(std::string_view in);
  Result ConsumeBody(std::string_view in);
  Result Fail(std::string message);
  std::size_t Execute(const char* data, std::size_t n);

  Side m_eSide;
  Phase m_ePhase = Phase::Header;
  http_parser m_parser{};
  http_parser_settings m_settings{};
  std::string m_strHeader;
  std::string m_strUrl;
  std::string m_strReason;
  std::string m_strError;
  unsigned m_nMethod = 0;
  unsigned m_nStatus = 0;
  unsigned m_nVersion = 11;  // major * 10 + minor
  bool m_bKeepAlive = false;
  bool m_bNoBodyExpected = false;
  bool m_bFinalOwed = false;   // an interim response came; the final one has not
  bool m_bMessageDone = false;
  bool m_bHeaderDone = false;  // the parser reached the header's end
};

}  // namespace tapline
