/*
 * Attributes TCP sockets to the user and program that own them. LookUpClients asks socket
 * diagnostics through QuerySocketOwners; when that gives no answer, it scans /proc/net/tcp and
 * tcp6 with FindSocketsInTable. Either way each socket gets a uid and a socket inode. IdentitiesOf
 * then maps all the inodes to process ids in one FindSocketProcesses call and turns uids and pids
 * into names, caching them per call. Results keep the order the sockets were given in, with empty
 * fields where unknown.
 */
#include "tapline/ClientAttribution.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "capture/WholeFile.h"
#include "tapline/SocketDiag.h"
#include "tapline/SocketProcesses.h"

namespace tapline {
namespace {

// The tables print each 32-bit word of the address in host order, as %08X.
std::string AddressHex(const uint8_t* bytes, int size) {
  std::string out;
  char word[9];
  for (int i = 0; i < size; i += 4) {
    uint32_t w;
    std::memcpy(&w, bytes + i, 4);
    std::snprintf(word, sizeof word, "%08X", w);
    out += word;
  }
  return out;
}

// The port prints as four hex digits, so 8080 gives "1F90". An IPv4 end looked up in the IPv6
// table is written in its ::ffff:a.b.c.d mapped form.
std::string EndpointHex(const CTcpEndpoint& e, bool v6Table) {
  char port[6];
  std::snprintf(port, sizeof port, "%04X", e.port);
  if (v6Table && e.addressSize == 4) {
    uint8_t mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    std::memcpy(mapped + 12, e.address, 4);
    return AddressHex(mapped, 16) + ":" + port;
  }
  return AddressHex(e.address, e.addressSize) + ":" + port;
}

// The result of ReadWholeFile is not checked; whatever it placed in text is what gets scanned.
std::string ReadFile(const std::string& path) {
  std::string text;
  wirelens::ReadWholeFile(path, text);
  return text;
}

// The next field of a table line, moving pos past it; empty at the line's end.
std::string_view NextField(std::string_view line, std::size_t& pos) {
  std::size_t start = line.find_first_not_of(' ', pos);
  // Past the last field, pos moves to the end, so every later call also gives an empty view.
  if (start == std::string_view::npos) return pos = line.size(), std::string_view{};
  std::size_t end = std::min(line.find(' ', start), line.size());
  pos = end;
  return line.substr(start, end - start);
}

template <class T>
bool ParseNumber(std::string_view text, T& out) {
  // The whole text must be a number: "12x" and an empty field both fail.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// A table line: "  sl  local rem st tx:rx tr:when retrnsmt uid timeout inode ...". Sets key to "local rem".
std::optional<CSocketOwner> ParseTableLine(std::string_view line, std::string& key) {
  // Fields by index: 1 local, 2 remote, 7 uid, 9 inode. The column header line fails because "uid"
  // is not a number, and inode 0, a socket with no owning process, is skipped.
  std::size_t pos = 0;
  std::string_view f[10];
  for (auto& field : f) field = NextField(line, pos);
  CSocketOwner owner;
  unsigned long uid = 0;
  if (f[9].empty() || !ParseNumber(f[7], uid) || !ParseNumber(f[9], owner.inode) || owner.inode == 0)
    return std::nullopt;
  owner.uid = static_cast<uid_t>(uid);
  key.assign(f[1]).append(" ").append(f[2]);
  return owner;
}

// Where the kernel refuses socket diagnostics: each table of /proc read once
// for the whole batch, the IPv4 one first for IPv4 ends.
SocketOwners OwnersFromTables(const std::vector<CSocketEnds>& sockets) {
  // Two passes: the IPv4 table only for sockets whose local end is IPv4, then the IPv6 table for
  // every socket still unowned, IPv4 ones included. missing maps each asked index back to its
  // place in sockets.
  SocketOwners owners(sockets.size());
  for (bool v6 : {false, true}) {
    std::vector<std::size_t> missing;
    std::vector<CSocketEnds> asked;
    for (std::size_t i = 0; i < sockets.size(); ++i) {
      if (owners[i] || (!v6 && sockets[i].local.addressSize != 4)) continue;
      missing.push_back(i);
      asked.push_back(sockets[i]);
    }
    if (asked.empty()) continue;
    SocketOwners found = FindSocketsInTable(ReadFile(v6 ? "/proc/net/tcp6" : "/proc/net/tcp"), asked, v6);
    for (std::size_t j = 0; j < asked.size(); ++j) owners[missing[j]] = found[j];
  }
  return owners;
}

// Users and programs of the owners, with one walk of /proc for them all.
std::vector<CClientIdentity> IdentitiesOf(const SocketOwners& owners) {
  std::vector<unsigned long> inodes;
  for (const auto& owner : owners)
    if (owner) inodes.push_back(owner->inode);
  // pids maps inode to pid text; a socket whose inode has no process keeps only its user.
  std::unordered_map<unsigned long, std::string> pids = FindSocketProcesses(inodes);
  std::unordered_map<uid_t, std::string> users;
  std::unordered_map<std::string, std::string> programs;
  std::vector<CClientIdentity> ids(owners.size());
  for (std::size_t i = 0; i < owners.size(); ++i) {
    if (!owners[i]) continue;
    // try_emplace inserts an empty name the first time a uid is seen, which is then filled once;
    // later owners with that uid reuse it. Programs are cached the same way per pid.
    auto user = users.try_emplace(owners[i]->uid);
    if (user.second) user.first->second = UserName(owners[i]->uid);
    ids[i].user = user.first->second;
    auto pid = pids.find(owners[i]->inode);
    if (pid == pids.end()) continue;
    auto program = programs.try_emplace(pid->second);
    if (program.second) program.first->second = ProgramOf(pid->second);
    ids[i].program = program.first->second;
  }
  return ids;
}

}  // namespace

// Uses a 4096-byte buffer; a lookup error, including an entry too large for it, and an unknown uid
// both give the number, such as "1001".
std::string UserName(uid_t uid) {
  std::array<char, 4096> buf;
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found) return found->pw_name;
  return std::to_string(uid);
}

std::string ProgramOf(const std::string& pid) {
  std::array<char, 4096> path;
  // readlink does not terminate its result, so the returned length is used; when the link cannot
  // be read, the comm name stands in, with its trailing newline removed.
  ssize_t n = readlink(("/proc/" + pid + "/exe").c_str(), path.data(), path.size() - 1);
  if (n > 0) return std::string(path.data(), static_cast<std::size_t>(n));
  std::string comm = ReadFile("/proc/" + pid + "/comm");
  while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\r')) comm.pop_back();
  return comm;
}

// Each wanted key lists every index with those ends, so duplicate sockets share one match. A
// matched key is erased: the first table line for it wins, and the scan stops once nothing is
// wanted. The IPv4 table is searched only for sockets with both ends IPv4.
SocketOwners FindSocketsInTable(std::string_view table, const std::vector<CSocketEnds>& sockets, bool v6Table) {
  SocketOwners owners(sockets.size());
  std::unordered_map<std::string, std::vector<std::size_t>> wanted;
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    const CSocketEnds& s = sockets[i];
    if (!v6Table && (s.local.addressSize != 4 || s.remote.addressSize != 4)) continue;
    wanted[EndpointHex(s.local, v6Table) + " " + EndpointHex(s.remote, v6Table)].push_back(i);
  }
  std::string key;
  for (std::size_t start = 0; start < table.size() && !wanted.empty();) {
    std::size_t end = std::min(table.find('\n', start), table.size());
    std::optional<CSocketOwner> owner = ParseTableLine(table.substr(start, end - start), key);
    start = end + 1;
    auto it = owner ? wanted.find(key) : wanted.end();
    if (it == wanted.end()) continue;
    for (std::size_t i : it->second) owners[i] = owner;
    wanted.erase(it);
  }
  return owners;
}

// Example with width 16: "/usr/bin/curl" (13 bytes) stays whole, while "/usr/lib/firefox/firefox"
// (24) becomes "firefox". The last component is kept even if it is still too long.
std::string ProgramText(std::string_view exePath, std::size_t width) {
  if (exePath.size() < width) return std::string(exePath);
  std::size_t slash = exePath.rfind('/');
  return std::string(slash == std::string_view::npos ? exePath : exePath.substr(slash + 1));
}

std::vector<CClientIdentity> LookUpClients(const std::vector<CSocketEnds>& clients) {
  // An empty batch returns at once, without asking the kernel or reading /proc.
  if (clients.empty()) return {};
  std::optional<SocketOwners> owners = QuerySocketOwners(clients);
  return IdentitiesOf(owners ? *owners : OwnersFromTables(clients));
}

CClientIdentity LookUpClient(const CTcpEndpoint& client, const CTcpEndpoint& proxy) {
  // A one-socket batch with the client's end as local and the proxy's accepted end as remote.
  return LookUpClients({{client, proxy}}).front();
}

}  // namespace tapline
