/*
 * Keeps the settings tree in memory: each Node holds its named values and owns its subkeys through
 * unique_ptr, so erasing a subkey frees its whole subtree. Every public call turns a backslash
 * path into a walk from m_root. Reads, KeyExists and Subkeys use Find, which gives null at the
 * first missing component. Writes and CreateKey use FindOrCreate, which adds the missing ones.
 * Both maps order names by NoCaseLess, so lookups ignore ASCII case and enumeration comes out in
 * that order.
 */
#include "settings/MemorySettingsStore.h"

#include <algorithm>
#include <utility>

#include "base/AsciiText.h"

namespace wirelens {
namespace {

// Calls visit(component) for each non-empty component of a backslash path;
// stops early when visit returns false.
template <class Visit>
bool ForEachComponent(std::string_view path, Visit visit) {
  // Empty components are skipped, so "A\B", "\A\B\" and "A\\B" all visit A then B. An empty path
  // visits nothing and yields true, which makes Find and FindOrCreate return m_root.
  while (!path.empty()) {
    std::size_t cut = path.find('\\');
    std::string_view part = path.substr(0, cut);
    if (!part.empty() && !visit(part)) return false;
    if (cut == std::string_view::npos) break;
    path.remove_prefix(cut + 1);
  }
  return true;
}

// Trailing backslashes are dropped first, then the path splits at the last one: "A\B\C\" gives
// ("A\B", "C") and "C" gives ("", "C"). An empty or all-backslash path gives an empty leaf.
std::pair<std::string_view, std::string_view> SplitParent(std::string_view path) {
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  std::size_t cut = path.rfind('\\');
  if (cut == std::string_view::npos) return {{}, path};
  return {path.substr(0, cut), path.substr(cut + 1)};
}

}  // namespace

// Bytes are compared after ASCII lowering, as unsigned values, so "a" sorts before "B" because 'a'
// (97) is below 'b' (98). is_transparent lets find take a string_view without building a string.
bool CMemorySettingsStore::NoCaseLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(LowerAscii(x)) < static_cast<unsigned char>(LowerAscii(y));
  });
}

const CMemorySettingsStore::Node* CMemorySettingsStore::Find(std::string_view keyPath) const {
  const Node* node = &m_root;
  bool found = ForEachComponent(keyPath, [&node](std::string_view part) {
    auto it = node->subkeys.find(part);
    if (it == node->subkeys.end()) return false;
    node = it->second.get();
    return true;
  });
  return found ? node : nullptr;
}

CMemorySettingsStore::Node* CMemorySettingsStore::Find(std::string_view keyPath) {
  // as_const picks the const overload, and the const_cast only hands back a node of this non-const
  // store.
  return const_cast<Node*>(std::as_const(*this).Find(keyPath));
}

CMemorySettingsStore::Node* CMemorySettingsStore::FindOrCreate(std::string_view keyPath) {
  Node* node = &m_root;
  ForEachComponent(keyPath, [&node](std::string_view part) {
    auto it = node->subkeys.find(part);
    if (it == node->subkeys.end()) it = node->subkeys.emplace(std::string(part), std::make_unique<Node>()).first;
    node = it->second.get();
    return true;
  });
  return node;
}

std::optional<uint32_t> CMemorySettingsStore::ReadDword(std::string_view keyPath, std::string_view valueName) const {
  const Node* node = Find(keyPath);
  if (!node) return std::nullopt;
  auto it = node->values.find(valueName);
  if (it == node->values.end() || !std::holds_alternative<uint32_t>(it->second)) return std::nullopt;
  return std::get<uint32_t>(it->second);
}

std::optional<std::string> CMemorySettingsStore::ReadText(std::string_view keyPath, std::string_view valueName) const {
  const Node* node = Find(keyPath);
  if (!node) return std::nullopt;
  auto it = node->values.find(valueName);
  if (it == node->values.end() || !std::holds_alternative<std::string>(it->second)) return std::nullopt;
  return std::get<std::string>(it->second);
}

bool CMemorySettingsStore::WriteDword(std::string_view keyPath, std::string_view valueName, uint32_t value) {
  // insert_or_assign replaces a value of either kind, so text written over a number changes its
  // kind. A name already present under other case keeps its first spelling.
  FindOrCreate(keyPath)->values.insert_or_assign(std::string(valueName), value);
  return true;
}

bool CMemorySettingsStore::WriteText(std::string_view keyPath, std::string_view valueName, std::string_view text) {
  FindOrCreate(keyPath)->values.insert_or_assign(std::string(valueName), std::string(text));
  return true;
}

bool CMemorySettingsStore::DeleteKey(std::string_view keyPath) {
  auto [parentPath, leaf] = SplitParent(keyPath);
  // An empty leaf means the path named the root, which is never deleted.
  if (leaf.empty()) return false;
  Node* parent = Find(parentPath);
  if (!parent) return false;
  auto& siblings = parent->subkeys;
  auto it = siblings.find(leaf);
  if (it == siblings.end()) return false;
  // Erasing the unique_ptr frees every value and subkey below the key.
  siblings.erase(it);
  return true;
}

bool CMemorySettingsStore::KeyExists(std::string_view keyPath) const { return Find(keyPath) != nullptr; }

bool CMemorySettingsStore::CreateKey(std::string_view keyPath) {
  FindOrCreate(keyPath);
  return true;
}

// Names come out in NoCaseLess order, spelled as they were first created.
std::vector<std::string> CMemorySettingsStore::Subkeys(std::string_view keyPath) const {
  std::vector<std::string> names;
  if (const Node* node = Find(keyPath))
    for (const auto& entry : node->subkeys) names.push_back(entry.first);
  return names;
}

std::vector<std::string> CMemorySettingsStore::ValueNames(std::string_view keyPath) const {
  std::vector<std::string> names;
  if (const Node* node = Find(keyPath))
    for (const auto& entry : node->values) names.push_back(entry.first);
  return names;
}

}  // namespace wirelens
