// Who is behind a client connection: the user and program owning the socket
// at the other end, found from the Linux socket tables and /proc.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tapline {

struct CClientIdentity {
  std::string user;     // empty when unknown
  std::string program;  // executable path (or name when the path does not fit); empty when unknown
};

// A TCP endpoint as raw address bytes (4 or 16) and port.
struct CTcpEndpoint {
  uint8_t address[16] = {};
  int addressSize = 4;
  uint16_t port = 0;
};

// Both ends of a TCP socket; local is the socket's own end.
struct CSocketEnds {
  CTcpEndpoint local, remote;
};

struct CSocketOwner {
  uid_t uid = 0;
  unsigned long inode = 0;
};
// For each socket asked about, its owner when found.
using SocketOwners = std::vector<std::optional<CSocketOwner>>;

// Finds, in the text of /proc/net/tcp or tcp6, the owner of each socket with
// these ends, in order (none where it is missing or has no owner, as in
// TIME_WAIT): one pass over the table for them all. IPv4 ends also match their
// IPv6-mapped form.
SocketOwners FindSocketsInTable(std::string_view table, const std::vector<CSocketEnds>& sockets, bool v6Table);

// The identities of the processes at the client ends of connections accepted
// by this process (local: the peer's end, remote: our accepted socket's end),
// in order, empty where unknown. One look-up answers them all: one dump of
// the socket tables and at most one walk of /proc.
std::vector<CClientIdentity> LookUpClients(const std::vector<CSocketEnds>& clients);
CClientIdentity LookUpClient(const CTcpEndpoint& client, const CTcpEndpoint& proxy);

// The user's login name, else the number.
std::string UserName(uid_t uid);
// The executable path of a process (its name from /proc when the path cannot be read).
std::string ProgramOf(const std::string& pid);

// Program text for the record: the path when it fits in width-1 bytes, else its last component.
std::string ProgramText(std::string_view exePath, std::size_t width);

}  // namespace tapline
