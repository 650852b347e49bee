// Who is behind a client connection: the user and program owning the socket
// at the other end, found from the Linux socket tables and /proc.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

struct CSocketOwner {
  uid_t uid = 0;
  unsigned long inode = 0;
};

// Finds, in the text of /proc/net/tcp or tcp6, the socket whose local end is
// local and remote end is remote (IPv4 ends also match their IPv6-mapped form).
std::optional<CSocketOwner> FindSocketInTable(std::string_view table, const CTcpEndpoint& local,
                                              const CTcpEndpoint& remote, bool v6Table);

// The identity of the process at the client end of a connection accepted by
// this process; client is the peer's end, proxy our accepted socket's end.
CClientIdentity LookUpClient(const CTcpEndpoint& client, const CTcpEndpoint& proxy);

// Program text for the record: the path when it fits in width-1 bytes, else its last component.
std::string ProgramText(std::string_view exePath, std::size_t width);

}  // namespace tapline
