// HTTP/2 exchanges reach the host as HTTP/1-style header texts with a
// "HTTP/2" start line, no reason phrase and lower-case field names.
#include <gtest/gtest.h>

#include <string>

#include "content/ContentBlock.h"
#include "http/ContentDecoding.h"
#include "http/ContentType.h"
#include "http/HeaderAccess.h"
#include "http/StartLineProtocol.h"

using namespace wirelens;

// StartLineProtocol reads only the first line, compared case-blind: the version word after a
// request's target, or the first word of a status line, where "HTTP/2.0" counts as HTTP/2. A
// version glued to the status code ("HTTP/1.1200"), an unknown or missing version, or an empty
// first line gives an empty result.
TEST(StartLineProtocol, ReadsTheVersionOfEitherStartLine) {
  struct Case {
    const char* header;
    std::string_view protocol;
  };
  const Case cases[] = {
      {"GET /x HTTP/1.1\r\nHost: h\r\n\r\n", kProtocolHttp11},
      {"GET /x HTTP/1.0\r\n\r\n", kProtocolHttp10},
      {"HTTP/1.1 200 OK\r\n\r\n", kProtocolHttp11},
      {"HTTP/1.0 404 Not Found\r\n\r\n", kProtocolHttp10},
      {"GET /x HTTP/2\r\nhost: h\r\n\r\n", kProtocolHttp2},
      {"CONNECT h:443 HTTP/2\r\n\r\n", kProtocolHttp2},
      {"HTTP/2 200\r\ncontent-type: text/html\r\n\r\n", kProtocolHttp2},
      {"HTTP/2.0 204\r\n\r\n", kProtocolHttp2},
      {"HTTP/2", kProtocolHttp2},                           // no line end
      {"get /x http/1.1\r\n\r\n", kProtocolHttp11},         // any case
      {"GET /HTTP/1.1\r\nX: HTTP/2\r\n\r\n", {}},           // only the first line counts, as a word
      {"GET /x HTTP/3\r\n\r\n", {}},
      {"HTTP/1.1200 OK\r\n\r\n", {}},
      {"GET /x\r\n\r\n", {}},
      {"", {}},
      {"\r\nGET /x HTTP/1.1\r\n\r\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(StartLineProtocol(c.header), c.protocol) << c.header;

  // The response tells what the server spoke; without one, the request.
  EXPECT_EQ(ExchangeProtocol("GET / HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n"), kProtocolHttp11);
  EXPECT_EQ(ExchangeProtocol("GET / HTTP/2\r\n\r\n", ""), kProtocolHttp2);
  // A response whose first line names no version does not win, so the request's version is used.
  EXPECT_EQ(ExchangeProtocol("GET / HTTP/1.1\r\n\r\n", "garbage\r\n\r\n"), kProtocolHttp11);
}

// HTTP/2 field names arrive lower-cased, and the lookup and content helpers find them just as they
// find HTTP/1 names, because they compare against the lower-cased header.
TEST(Http2Header, FieldsAreFoundWhateverTheirCase) {
  const std::string response =
      "HTTP/2 200\r\ncontent-type: application/json; charset=utf-8\r\ncontent-encoding: gzip\r\n"
      "content-length: 20\r\nlocation: /next\r\n\r\n";
  // Lower-case transfer-encoding still marks chunking, while the HTTP/2 response without that
  // field does not.
  const std::string chunked = "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n";
  EXPECT_EQ(GetHeaderValue("content-type:", response), "application/json; charset=utf-8");
  EXPECT_EQ(GetHeaderValue("content-length:", response), "20");
  EXPECT_EQ(GetHeaderValue("location:", response), "/next");
  EXPECT_TRUE(IsGzipEncoded(response));
  EXPECT_TRUE(IsJsonContent(response));
  EXPECT_TRUE(IsTextContent(response));
  EXPECT_FALSE(IsChunked(response));
  EXPECT_TRUE(IsChunked(chunked));
  // The extension follows the media type alone; the charset parameter after the semicolon does not
  // change it.
  EXPECT_EQ(ContentTypeToExtension(response), "json");
  // The request side is read the same way.
  const std::string request = "POST /api HTTP/2\r\nhost: h\r\nuser-agent: grpc-c/1.0\r\ncookie: a=1\r\n\r\n";
  EXPECT_EQ(GetHeaderValue("user-agent:", request), "grpc-c/1.0");
  EXPECT_EQ(GetHeaderValue("cookie:", request), "a=1");
}
