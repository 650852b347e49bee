/*
 * Writes and parses the refusal parts of a status text. ClientRefusalStatus builds a part like ";
 * warning: client refused the interception certificate for HOST: ALERT (N times)".
 * ClientRefusalsIn splits a status at each "; warning: " and keeps only the parts ParseRefusal
 * accepts, so other warnings are skipped. RefusalHost restricts a host to a small byte set before
 * it is written, so that the parse cannot be misled.
 */
#include "capture/ClientRefusalText.h"

#include <charconv>

namespace wirelens {
namespace {

constexpr std::string_view kPart = "; warning: ";
constexpr std::string_view kRefused = "client refused the interception certificate for ";
constexpr std::size_t kMaxHost = 253;  // the longest DNS name

bool HostByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_' || c == ':' || c == '[' || c == ']';
}

// "once)" or "N times)" after the alert's " (".
bool ParseCount(std::string_view text, uint64_t& count) {
  if (text == "once)") {
    count = 1;
    return true;
  }
  constexpr std::string_view kTimes = " times)";
  if (!text.ends_with(kTimes)) return false;
  text.remove_suffix(kTimes.size());
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
  // Rejects " times)" with no digits before it, trailing text such as "3x times)", and counts too
  // large for uint64_t, which from_chars reports as out of range.
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// One part without its "; warning: ": false when it tells no refusal.
bool ParseRefusal(std::string_view part, ClientRefusal& out) {
  if (!part.starts_with(kRefused)) return false;
  part.remove_prefix(kRefused.size());
  // The host ends at the first ": " and the count starts at the last " (", so an alert that
  // contains ": " or " (" still parses. For example "a.com: bad certificate (2 times)" gives host
  // "a.com", alert "bad certificate" and count 2.
  const std::size_t colon = part.find(": ");
  const std::size_t open = part.rfind(" (");
  if (colon == std::string_view::npos || open == std::string_view::npos || open < colon) return false;
  out.host = part.substr(0, colon);
  out.alert = part.substr(colon + 2, open - colon - 2);
  return ParseCount(part.substr(open + 2), out.count);
}

}  // namespace

std::string ClientRefusalText(const ClientRefusal& r) { return std::string(kRefused) + r.host + ": " + r.alert; }

std::string ClientRefusalStatus(const ClientRefusal& r) {
  const std::string times = r.count == 1 ? "once" : std::to_string(r.count) + " times";
  return std::string(kPart) + ClientRefusalText(r) + " (" + times + ")";
}

std::vector<ClientRefusal> ClientRefusalsIn(std::string_view status) {
  std::vector<ClientRefusal> found;
  for (std::size_t at = status.find(kPart); at != std::string_view::npos;) {
    const std::size_t begin = at + kPart.size();
    // Each part runs up to the next "; warning: ", or to the end of the status.
    const std::size_t next = status.find(kPart, begin);
    ClientRefusal refusal;
    if (ParseRefusal(status.substr(begin, next == std::string_view::npos ? next : next - begin), refusal))
      found.push_back(std::move(refusal));
    at = next;
  }
  return found;
}

std::string RefusalHost(std::string_view host) {
  // Truncates to 253 bytes first, then replaces bytes outside the set. Spaces and ';' become '?',
  // so a host can never contain "; warning: " or ": ".
  std::string out(host.substr(0, kMaxHost));
  for (char& c : out)
    if (!HostByte(c)) c = '?';
  return out;
}

}  // namespace wirelens
