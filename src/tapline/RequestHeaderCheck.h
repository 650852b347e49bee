// What a request header must look like before the proxy frames and forwards
// it. http-parser is lenient where origins differ (a space before a colon, a
// folded Transfer-Encoding, two length fields); each leniency lets one
// request be read as two by the next hop, so such headers are refused here.
#pragma once

#include <string>
#include <string_view>

namespace tapline {

// header: a whole request header, blank line included. False with a short
// reason when it breaks one of the rules.
bool CheckRequestHeader(std::string_view header, std::string& error);

}  // namespace tapline
