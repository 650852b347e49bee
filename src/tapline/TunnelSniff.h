// What a client speaks inside an intercepted CONNECT tunnel, told from its
// first bytes: a TLS client hello is intercepted, an HTTP request line is read
// as plain exchanges, anything else is relayed untouched. A client that has
// said nothing for a while may be waiting for the server to speak first, so
// silence is relayed too. No sockets or timers: the connection feeds the bytes
// it has and says whether its wait is over.
#pragma once

#include <string_view>

namespace tapline {

enum class TunnelContent { NeedMore, Tls, Http, Other };

// first: every byte the client has sent in the tunnel so far; waited: the
// client's time to show what it speaks is over (then the answer is never NeedMore).
TunnelContent SniffTunnel(std::string_view first, bool waited);

}  // namespace tapline
