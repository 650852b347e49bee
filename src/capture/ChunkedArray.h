// A growable array stored in fixed chunks: no reallocation, so growing to a
// million rows never copies the rows nor holds two copies at once.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace wirelens {

template <class T, std::size_t kChunkBits = 12>
class CChunkedArray {
 public:
  static constexpr std::size_t kChunkSize = std::size_t{1} << kChunkBits;

  std::size_t size() const noexcept { return m_nSize; }
  T& operator[](std::size_t i) noexcept { return m_chunks[i >> kChunkBits][i & (kChunkSize - 1)]; }
  const T& operator[](std::size_t i) const noexcept { return m_chunks[i >> kChunkBits][i & (kChunkSize - 1)]; }

  T& push_back(const T& value) {
    if (m_nSize == m_chunks.size() * kChunkSize) m_chunks.push_back(std::make_unique<T[]>(kChunkSize));
    T& slot = (*this)[m_nSize++];
    slot = value;
    return slot;
  }
  void clear() noexcept {
    m_chunks.clear();
    m_chunks.shrink_to_fit();
    m_nSize = 0;
  }
  std::size_t CapacityBytes() const noexcept {
    return m_chunks.size() * kChunkSize * sizeof(T) + m_chunks.capacity() * sizeof(void*);
  }

 private:
  std::vector<std::unique_ptr<T[]>> m_chunks;
  std::size_t m_nSize = 0;
};

}  // namespace wirelens
