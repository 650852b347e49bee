#include "tapline/ClientAttribution.h"
#include "tapline/SocketDiag.h"

#include <dirent.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <vector>

#include "capture/WholeFile.h"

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

std::string ReadFile(const std::string& path) {
  std::string text;
  wirelens::ReadWholeFile(path, text);
  return text;
}

std::string UserName(uid_t uid) {
  std::array<char, 4096> buf;
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found) return found->pw_name;
  return std::to_string(uid);
}

bool ProcessHasSocket(const std::string& pid, const std::string& link) {
  std::string dir = "/proc/" + pid + "/fd";
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  bool found = false;
  char target[64];
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::string fd = dir + "/" + e->d_name;
    ssize_t n = readlink(fd.c_str(), target, sizeof target);
    if (n == static_cast<ssize_t>(link.size()) && std::memcmp(target, link.data(), link.size()) == 0) {
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

// Recent owners first: a client usually opens many connections in a row.
class CRecentPids {
 public:
  std::vector<std::string> Snapshot() {
    std::lock_guard lock(m_mutex);
    return m_pids;
  }
  void Remember(const std::string& pid) {
    std::lock_guard lock(m_mutex);
    std::erase(m_pids, pid);
    m_pids.insert(m_pids.begin(), pid);
    if (m_pids.size() > 8) m_pids.pop_back();
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_pids;
};

CRecentPids& RecentPids() {
  static CRecentPids pids;
  return pids;
}

std::string FindPidOfInode(unsigned long inode) {
  std::string link = "socket:[" + std::to_string(inode) + "]";
  for (const std::string& pid : RecentPids().Snapshot()) {
    if (ProcessHasSocket(pid, link)) return pid;
  }
  DIR* d = opendir("/proc");
  if (!d) return {};
  std::vector<long> pids;
  while (dirent* e = readdir(d)) {
    long pid = e->d_name[0] >= '0' && e->d_name[0] <= '9' ? std::atol(e->d_name) : 0;
    if (pid > 0 && pid != getpid()) pids.push_back(pid);
  }
  closedir(d);
  // Newest first: a short-lived client (curl) is a recent process, and may be
  // gone by the time a walk from the oldest reaches it.
  std::sort(pids.rbegin(), pids.rend());
  for (long pid : pids) {
    std::string name = std::to_string(pid);
    if (!ProcessHasSocket(name, link)) continue;
    RecentPids().Remember(name);
    return name;
  }
  return {};
}

std::string ProgramOf(const std::string& pid) {
  std::array<char, 4096> path;
  ssize_t n = readlink(("/proc/" + pid + "/exe").c_str(), path.data(), path.size() - 1);
  if (n > 0) return std::string(path.data(), static_cast<std::size_t>(n));
  std::string comm = ReadFile("/proc/" + pid + "/comm");
  while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\r')) comm.pop_back();
  return comm;
}

}  // namespace

std::optional<CSocketOwner> FindSocketInTable(std::string_view table, const CTcpEndpoint& local,
                                              const CTcpEndpoint& remote, bool v6Table) {
  if (!v6Table && (local.addressSize != 4 || remote.addressSize != 4)) return std::nullopt;
  std::string want = EndpointHex(local, v6Table) + " " + EndpointHex(remote, v6Table);
  // Each line: "  sl  local rem st tx:rx tr:when retrnsmt uid timeout inode ..."
  for (std::size_t pos = table.find(want); pos != std::string_view::npos; pos = table.find(want, pos + 1)) {
    std::size_t lineStart = table.rfind('\n', pos);
    lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
    std::size_t lineEnd = table.find('\n', pos);
    std::string line(table.substr(lineStart, lineEnd - lineStart));
    std::istringstream fields(line);
    std::string sl, loc, rem, st, txrx, trwhen, retr;
    unsigned long uid = 0, timeout = 0, inode = 0;
    if (!(fields >> sl >> loc >> rem >> st >> txrx >> trwhen >> retr >> uid >> timeout >> inode)) continue;
    if (loc + " " + rem != want || inode == 0) continue;
    return CSocketOwner{static_cast<uid_t>(uid), inode};
  }
  return std::nullopt;
}

std::string ProgramText(std::string_view exePath, std::size_t width) {
  if (exePath.size() < width) return std::string(exePath);
  std::size_t slash = exePath.rfind('/');
  return std::string(slash == std::string_view::npos ? exePath : exePath.substr(slash + 1));
}

CClientIdentity LookUpClient(const CTcpEndpoint& client, const CTcpEndpoint& proxy) {
  CClientIdentity id;
  std::optional<CSocketOwner> owner = QuerySocketOwner(client, proxy);
  // Where the kernel refuses socket diagnostics, the tables of /proc serve.
  for (bool v6 : {client.addressSize == 16, client.addressSize != 16}) {
    if (owner) break;
    owner = FindSocketInTable(ReadFile(v6 ? "/proc/net/tcp6" : "/proc/net/tcp"), client, proxy, v6);
  }
  if (!owner) return id;
  id.user = UserName(owner->uid);
  std::string pid = FindPidOfInode(owner->inode);
  if (!pid.empty()) id.program = ProgramOf(pid);
  return id;
}

}  // namespace tapline
