// The grid's display order: row handles kept in chunks of at most 2048, so a
// row goes into or out of the middle of a million rows by moving the handles
// of one chunk, and each handle knows its chunk and its place in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "capture/CHTTPItem.h"
#include "capture/ChunkedArray.h"

namespace wirelens {

class CRowOrder {
 public:
  std::size_t size() const { return m_nSize; }
  HROW At(std::size_t position) const;        // position < size()
  std::size_t PositionOf(HROW row) const;      // row is in the order
  void PushBack(HROW row);
  void Insert(std::size_t position, HROW row);  // position <= size()
  void Erase(std::size_t position);
  // to: the row's position after the move.
  void Move(std::size_t from, std::size_t to);
  std::vector<HROW> Rows() const;
  void Assign(const std::vector<HROW>& rows);
  void Clear();
  std::size_t CapacityBytes() const;

 private:
  static constexpr unsigned kOffsetBits = 11;
  static constexpr uint32_t kCapacity = 1u << kOffsetBits;
  struct Chunk {
    std::unique_ptr<HROW[]> rows;
    uint32_t count = 0;
  };

  std::size_t RankAt(std::size_t position) const;  // the chunk holding position
  uint32_t NewChunk();
  void Split(std::size_t rank);
  void Drop(std::size_t rank);
  void MergeNext(std::size_t rank);
  void SetSlots(uint32_t id, uint32_t fromOffset);
  void Restart(std::size_t fromRank);  // ranks and starts from there on

  std::vector<Chunk> m_arrChunks;       // by id
  std::vector<uint32_t> m_arrFreeIds;
  std::vector<uint32_t> m_arrSequence;  // chunk ids in display order (by rank)
  std::vector<uint32_t> m_arrStarts;    // by rank: position of the chunk's first row
  std::vector<uint32_t> m_arrRanks;     // by id
  CChunkedArray<uint32_t> m_arrSlots;   // by handle: chunk id << kOffsetBits | offset
  std::size_t m_nSize = 0;
};

}  // namespace wirelens
