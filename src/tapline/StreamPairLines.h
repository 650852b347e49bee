// Where HTTP/1.x messages may begin in a byte stream seen on the wire: how a
// connection's first bytes are told apart, and where a stream that lost bytes
// picks up again.
#pragma once

#include <cstddef>
#include <string_view>

namespace tapline {

enum class StreamStart { Undecided, Http1, Http2Preface, Other };

// What a connection's first client bytes are: a request line's start (a
// method the framer knows, SP, a target), the HTTP/2 preface, or anything
// else. Undecided while too few bytes have come to tell.
StreamStart ClassifyStreamStart(std::string_view first);

// The offset of the first whole request line ("METHOD SP target SP HTTP/1.x"
// ending in LF) that starts text or follows an LF, or npos.
std::size_t FindRequestLine(std::string_view text);
// The offset of the first status line start ("HTTP/1.x NNN") at the start of
// text or after an LF, or npos.
std::size_t FindStatusLine(std::string_view text);
// What to keep of text, searched without success, for the next search: the
// last unfinished line when it is short, else nothing.
std::string_view UnfinishedTail(std::string_view text);

}  // namespace tapline
