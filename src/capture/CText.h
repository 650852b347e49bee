// A compact, immutable, shared byte string: one pointer wide, so items and rows
// stay small. Copies share the bytes (reference counted, single-threaded: items
// live on one thread). Not NUL-free: any bytes may be stored.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace wirelens {

class CText {
 public:
  CText() noexcept = default;
  CText(std::string_view s) { Assign(s); }  // NOLINT: implicit by design
  CText(const char* s) : CText(std::string_view(s)) {}
  CText(const CText& o) noexcept : m_p(o.m_p) { if (m_p) ++m_p->refs; }
  CText(CText&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
  CText& operator=(const CText& o) noexcept {
    if (this != &o) { Release(); m_p = o.m_p; if (m_p) ++m_p->refs; }
    return *this;
  }
  CText& operator=(CText&& o) noexcept {
    if (this != &o) { Release(); m_p = o.m_p; o.m_p = nullptr; }
    return *this;
  }
  CText& operator=(std::string_view s) { CText t(s); return *this = std::move(t); }
  CText& operator=(const char* s) { return *this = std::string_view(s); }
  CText& operator=(const std::string& s) { return *this = std::string_view(s); }
  ~CText() { Release(); }

  std::string_view view() const noexcept { return m_p ? std::string_view(m_p->data, m_p->size) : std::string_view(); }
  operator std::string_view() const noexcept { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }
  // Always NUL-terminated, so C-style consumers get the text up to its first NUL.
  const char* c_str() const noexcept { return m_p ? m_p->data : ""; }
  std::size_t size() const noexcept { return m_p ? m_p->size : 0; }
  bool empty() const noexcept { return size() == 0; }
  bool SharesWith(const CText& o) const noexcept { return m_p == o.m_p; }

  friend bool operator==(const CText& a, std::string_view b) noexcept { return a.view() == b; }

 private:
  struct Rep {
    uint32_t refs;
    uint32_t size;
    char data[1];
  };
  void Assign(std::string_view s);
  void Release() noexcept;
  Rep* m_p = nullptr;
};

}  // namespace wirelens
