#include "tapline/SocketProcesses.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <unordered_set>

namespace tapline {
namespace {

using Wanted = std::unordered_set<unsigned long>;
using Found = std::unordered_map<unsigned long, std::string>;

// The inode of a descriptor's link text "socket:[N]", else 0.
unsigned long SocketInode(std::string_view link) {
  constexpr std::string_view kPrefix = "socket:[";
  if (link.size() <= kPrefix.size() + 1 || link.substr(0, kPrefix.size()) != kPrefix || link.back() != ']') return 0;
  unsigned long inode = 0;
  std::from_chars(link.data() + kPrefix.size(), link.data() + link.size() - 1, inode);
  return inode;
}

// Records the wanted sockets among pid's descriptors; true when it held any.
bool ScanProcess(const std::string& pid, const Wanted& wanted, Found& found) {
  std::string dir = "/proc/" + pid + "/fd";
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  bool any = false;
  char target[64];
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    ssize_t n = readlinkat(dirfd(d), e->d_name, target, sizeof target);
    unsigned long inode = n > 0 ? SocketInode({target, static_cast<std::size_t>(n)}) : 0;
    if (inode == 0 || !wanted.count(inode)) continue;
    found.emplace(inode, pid);
    any = true;
  }
  closedir(d);
  return any;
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

// Every pid but ours, newest first: a short-lived client (curl) is a recent
// process, and may be gone by the time a walk from the oldest reaches it.
std::vector<long> OtherPidsNewestFirst() {
  std::vector<long> pids;
  DIR* d = opendir("/proc");
  if (!d) return pids;
  while (dirent* e = readdir(d)) {
    long pid = e->d_name[0] >= '0' && e->d_name[0] <= '9' ? std::atol(e->d_name) : 0;
    if (pid > 0 && pid != getpid()) pids.push_back(pid);
  }
  closedir(d);
  std::sort(pids.rbegin(), pids.rend());
  return pids;
}

}  // namespace

std::unordered_map<unsigned long, std::string> FindSocketProcesses(const std::vector<unsigned long>& inodes) {
  Wanted wanted(inodes.begin(), inodes.end());
  Found found;
  if (wanted.empty()) return found;
  std::vector<std::string> recent = RecentPids().Snapshot();
  for (const std::string& pid : recent) {
    if (ScanProcess(pid, wanted, found)) RecentPids().Remember(pid);
    if (found.size() == wanted.size()) return found;
  }
  for (long number : OtherPidsNewestFirst()) {
    std::string pid = std::to_string(number);
    if (std::find(recent.begin(), recent.end(), pid) != recent.end()) continue;
    if (ScanProcess(pid, wanted, found)) RecentPids().Remember(pid);
    if (found.size() == wanted.size()) break;
  }
  return found;
}

}  // namespace tapline
