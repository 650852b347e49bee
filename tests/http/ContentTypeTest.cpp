/*
 * Checks that ContentTypeToExtension picks a file extension from a response header's Content-Type
 * value. The cases expect "log" when the header is missing or blank, matching that ignores case,
 * drops parameters after ';' along with blanks before it, maps several types to fixed extensions,
 * and otherwise keeps everything after the first '/'.
 */
#include <gtest/gtest.h>

#include "http/ContentType.h"

using namespace wirelens;

namespace {

struct TypeCase {
  std::string header;
  std::string extension;
};

class ContentTypeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(ContentTypeTest, MapsSubtype) {
  EXPECT_EQ(ContentTypeToExtension(GetParam().header), GetParam().extension);
}

// Wraps a Content-Type value in a minimal status line and header block that ends with the blank
// line.
TypeCase Type(const std::string& value, const std::string& extension) {
  return {"HTTP/1.1 200 OK\r\nContent-Type: " + value + "\r\n\r\n", extension};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContentTypeTest,
    ::testing::Values(
        TypeCase{"HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", "log"},
        TypeCase{"", "log"},
        Type("   ", "log"),
        Type("text", "txt"),
        Type("text/html; charset=iso-8859-1", "html"),
        Type("text/html ; charset=x", "html"),
        Type("Image/JPEG", "jpeg"),
        Type("application/rss+xml", "rss+xml"),
        Type("application/xslt+xml", "xslt"),
        Type("application/xml-dtd", "dtd"),
        Type("video/x-mpeg2", "mpv2"),
        Type("audio/x-mpeg", "mp2"),
        Type("audio/x-mpeg3", "mp3"),
        Type("audio/basic", "au"),
        Type("text/css", "txt"),
        Type("text/plain", "txt"),
        Type("application/x-javascript", "txt"),
        Type("application/octet-stream", "exe"),
        Type("application/x-gzip", "gz"),
        Type("application/x-shockwave-flash", "x-shockwave-flash"),
        Type("a/b/c", "b/c"),
        Type("text/", "txt")));

}  // namespace
