#include "tapline/SocketDiag.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace tapline {
namespace {

constexpr uint8_t kV4MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// An IPv4 address written as IPv6 (::ffff:a.b.c.d) belongs to an IPv4 socket.
CTcpEndpoint Unmapped(const CTcpEndpoint& e) {
  if (e.addressSize != 16 || std::memcmp(e.address, kV4MappedPrefix, 12) != 0) return e;
  CTcpEndpoint v4;
  std::memcpy(v4.address, e.address + 12, 4);
  v4.addressSize = 4;
  v4.port = e.port;
  return v4;
}

class CNetlinkSocket {
 public:
  CNetlinkSocket() : m_fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {
    if (m_fd >= 0) {
      timeval timeout{1, 0};  // the kernel answers at once; never hang a connection on it
      ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
  }
  ~CNetlinkSocket() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int fd() const { return m_fd; }

 private:
  int m_fd;
};

}  // namespace

std::optional<CSocketOwner> QuerySocketOwner(const CTcpEndpoint& localEnd, const CTcpEndpoint& remoteEnd) {
  const CTcpEndpoint local = Unmapped(localEnd), remote = Unmapped(remoteEnd);
  if (local.addressSize != remote.addressSize) return std::nullopt;
  CNetlinkSocket nl;
  if (nl.fd() < 0) return std::nullopt;

  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;  // one socket, found by its ends
  inet_diag_req_v2& r = message.request;
  r.sdiag_family = local.addressSize == 16 ? AF_INET6 : AF_INET;
  r.sdiag_protocol = IPPROTO_TCP;
  r.idiag_states = ~0u;
  r.id.idiag_sport = htons(local.port);
  r.id.idiag_dport = htons(remote.port);
  std::memcpy(r.id.idiag_src, local.address, local.addressSize);
  std::memcpy(r.id.idiag_dst, remote.address, remote.addressSize);
  r.id.idiag_cookie[0] = r.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(nl.fd(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
    return std::nullopt;

  alignas(nlmsghdr) char buffer[8192];
  ssize_t n = ::recv(nl.fd(), buffer, sizeof buffer, 0);
  if (n <= 0) return std::nullopt;
  auto* h = reinterpret_cast<nlmsghdr*>(buffer);
  for (int left = static_cast<int>(n); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
    if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
    if (found->idiag_inode == 0) continue;
    return CSocketOwner{static_cast<uid_t>(found->idiag_uid), found->idiag_inode};
  }
  return std::nullopt;
}

}  // namespace tapline
