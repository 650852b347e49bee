#include "tapline/SocketDiag.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <unordered_map>

namespace tapline {
namespace {

constexpr uint8_t kV4MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// Every state in which a socket still has an owner: not TIME_WAIT, nor the
// server side's listeners and half-open requests.
constexpr uint32_t kOwnedStates = (1u << TCP_ESTABLISHED) | (1u << TCP_SYN_SENT) | (1u << TCP_FIN_WAIT1) |
                                  (1u << TCP_FIN_WAIT2) | (1u << TCP_CLOSE_WAIT) | (1u << TCP_LAST_ACK) |
                                  (1u << TCP_CLOSING);

// An IPv4 address written as IPv6 (::ffff:a.b.c.d) belongs to an IPv4 socket.
CTcpEndpoint Unmapped(const CTcpEndpoint& e) {
  if (e.addressSize != 16 || std::memcmp(e.address, kV4MappedPrefix, 12) != 0) return e;
  CTcpEndpoint v4;
  std::memcpy(v4.address, e.address + 12, 4);
  v4.addressSize = 4;
  v4.port = e.port;
  return v4;
}

// Both ends as bytes, IPv4-mapped addresses as IPv4, to match the kernel's answers.
std::string Key(const CTcpEndpoint& localEnd, const CTcpEndpoint& remoteEnd) {
  std::string key;
  for (const CTcpEndpoint& e : {Unmapped(localEnd), Unmapped(remoteEnd)}) {
    key.append(reinterpret_cast<const char*>(e.address), static_cast<std::size_t>(e.addressSize));
    key.append(reinterpret_cast<const char*>(&e.port), sizeof e.port);
  }
  return key;
}

CTcpEndpoint FromDiag(const __be32* address, __be16 port, uint8_t family) {
  CTcpEndpoint e;
  e.addressSize = family == AF_INET6 ? 16 : 4;
  std::memcpy(e.address, address, static_cast<std::size_t>(e.addressSize));
  e.port = ntohs(port);
  return e;
}

class CNetlinkSocket {
 public:
  CNetlinkSocket() : m_fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {
    if (m_fd >= 0) {
      timeval timeout{1, 0};  // the kernel answers at once; never hang the look-ups on it
      ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
  }
  ~CNetlinkSocket() {
    if (m_fd >= 0) ::close(m_fd);
  }
  CNetlinkSocket(const CNetlinkSocket&) = delete;
  CNetlinkSocket& operator=(const CNetlinkSocket&) = delete;
  int fd() const { return m_fd; }

 private:
  int m_fd;
};

// The TCP sockets of one family whose remote port is port, in an owned state.
struct DumpRequest {
  nlmsghdr header;
  inet_diag_req_v2 request;
  rtattr filter;
  inet_diag_bc_op ops[2];  // remote port == port, else rejected
};
static_assert(sizeof(DumpRequest) == NLMSG_LENGTH(sizeof(inet_diag_req_v2)) + RTA_LENGTH(2 * sizeof(inet_diag_bc_op)));

bool SendDump(int fd, uint8_t family, uint16_t port) {
  DumpRequest message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.request.sdiag_family = family;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = kOwnedStates;
  message.filter.rta_type = INET_DIAG_REQ_BYTECODE;
  message.filter.rta_len = RTA_LENGTH(sizeof message.ops);
  // A match goes on past both ops (accepted); a miss jumps 4 bytes beyond the end (rejected).
  message.ops[0] = {INET_DIAG_BC_D_EQ, sizeof message.ops, sizeof message.ops + 4};
  message.ops[1] = {0, 0, port};
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  return ::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
         static_cast<ssize_t>(sizeof message);
}

// Reads the dump's answers to its end, setting owners of the sockets in
// wanted (key to indices); false when the dump failed.
bool ReadDump(int fd, const std::unordered_map<std::string, std::vector<std::size_t>>& wanted, SocketOwners& owners) {
  alignas(nlmsghdr) char buffer[32768];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    auto* h = reinterpret_cast<nlmsghdr*>(buffer);
    for (int left = static_cast<int>(n); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE)  // a dump cut short ends with a negative error instead of 0
        return h->nlmsg_len < NLMSG_LENGTH(sizeof(int)) || *static_cast<const int*>(NLMSG_DATA(h)) >= 0;
      if (h->nlmsg_type == NLMSG_ERROR) return false;
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
      const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      if (found->idiag_inode == 0) continue;
      auto it = wanted.find(Key(FromDiag(found->id.idiag_src, found->id.idiag_sport, found->idiag_family),
                                FromDiag(found->id.idiag_dst, found->id.idiag_dport, found->idiag_family)));
      if (it == wanted.end()) continue;
      for (std::size_t i : it->second) owners[i] = CSocketOwner{static_cast<uid_t>(found->idiag_uid), found->idiag_inode};
    }
  }
}

}  // namespace

std::optional<SocketOwners> QuerySocketOwners(const std::vector<CSocketEnds>& sockets) {
  SocketOwners owners(sockets.size());
  std::unordered_map<std::string, std::vector<std::size_t>> wanted;
  std::set<uint16_t> ports;
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    wanted[Key(sockets[i].local, sockets[i].remote)].push_back(i);
    ports.insert(sockets[i].remote.port);
  }
  if (ports.empty()) return owners;
  CNetlinkSocket nl;
  if (nl.fd() < 0) return std::nullopt;
  // IPv4 ends may belong to IPv6 sockets (mapped addresses): both families are asked.
  for (uint16_t port : ports) {
    for (int family : {AF_INET, AF_INET6}) {
      if (!SendDump(nl.fd(), static_cast<uint8_t>(family), port) || !ReadDump(nl.fd(), wanted, owners)) return std::nullopt;
    }
  }
  return owners;
}

}  // namespace tapline
