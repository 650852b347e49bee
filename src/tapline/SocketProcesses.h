// Which processes hold given sockets, found through /proc/*/fd.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace tapline {

// The process (its pid as text) holding each socket inode, looked for in one
// walk of /proc for them all, recent owners first; inodes that no readable
// process holds are left out. This process is never the answer.
std::unordered_map<unsigned long, std::string> FindSocketProcesses(const std::vector<unsigned long>& inodes);

}  // namespace tapline
