/*
 * Allocation and release of the shared text record: header, bytes and a closing NUL in one malloc.
 */
#include "capture/CText.h"

#include <cstdlib>
#include <new>
#include <stdexcept>

namespace wirelens {

void CText::Assign(std::string_view s) {
  // Empty input leaves the pointer null, so empty and default texts look the same.
  m_p = nullptr;
  if (s.empty()) return;
  // Keeps the length within the record's 32-bit size field.
  if (s.size() > UINT32_MAX - sizeof(Rep)) throw std::length_error("CText too long");
  auto* p = static_cast<Rep*>(std::malloc(offsetof(Rep, data) + s.size() + 1));
  if (!p) throw std::bad_alloc();
  p->refs = 1;
  p->size = static_cast<uint32_t>(s.size());
  std::memcpy(p->data, s.data(), s.size());
  p->data[s.size()] = 0;
  m_p = p;
}

void CText::Release() noexcept {
  // Frees the record when the last sharing copy lets go.
  if (m_p && --m_p->refs == 0) std::free(m_p);
  m_p = nullptr;
}

}  // namespace wirelens
