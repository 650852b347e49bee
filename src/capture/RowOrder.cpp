/*
 * Keeps the display order as a sequence of chunks of up to 2048 handles. m_arrStarts gives each
 * chunk's first position by rank, and m_arrSlots maps each handle back to its chunk id and its
 * offset there. Position lookups binary-search the starts, while handle lookups go from slot to
 * chunk id, to rank, to start. Every edit moves handles within one or two chunks; SetSlots then
 * rewrites the slots of the handles that moved, and Restart recomputes ranks and starts from the
 * first changed rank. Chunk ids are recycled through m_arrFreeIds, so an id and a rank differ and
 * both tables are needed.
 */
#include "capture/RowOrder.h"

#include <algorithm>

namespace wirelens {

std::size_t CRowOrder::RankAt(std::size_t position) const {
  // upper_bound finds the first chunk that starts after position, so the chunk before it holds
  // that position. With starts {0, 2048, 3000}, position 2500 lands at index 2, giving rank 1.
  const auto after = std::upper_bound(m_arrStarts.begin(), m_arrStarts.end(), static_cast<uint32_t>(position));
  return static_cast<std::size_t>(after - m_arrStarts.begin()) - 1;
}

HROW CRowOrder::At(std::size_t position) const {
  const std::size_t rank = RankAt(position);
  // The offset is position minus the chunk's start; in the example above, 2500 - 2048 = 452.
  return m_arrChunks[m_arrSequence[rank]].rows[position - m_arrStarts[rank]];
}

std::size_t CRowOrder::PositionOf(HROW row) const {
  const uint32_t slot = m_arrSlots[row];
  // The id sits above the low 11 bits and the offset in them: a slot of (3 << 11) | 452 means
  // chunk id 3 and offset 452, so the position is the start of id 3's rank plus 452.
  return m_arrStarts[m_arrRanks[slot >> kOffsetBits]] + (slot & (kCapacity - 1));
}

uint32_t CRowOrder::NewChunk() {
  uint32_t id;
  // A freed id is reused first. Its m_arrRanks entry is stale until the caller or Restart sets it.
  if (!m_arrFreeIds.empty()) {
    id = m_arrFreeIds.back();
    m_arrFreeIds.pop_back();
  } else {
    id = static_cast<uint32_t>(m_arrChunks.size());
    m_arrChunks.emplace_back();
    m_arrRanks.push_back(0);
  }
  // Always allocates a fresh buffer, because Drop and Assign release the buffers of freed ids.
  m_arrChunks[id].rows = std::make_unique<HROW[]>(kCapacity);
  m_arrChunks[id].count = 0;
  return id;
}

void CRowOrder::SetSlots(uint32_t id, uint32_t fromOffset) {
  const Chunk& chunk = m_arrChunks[id];
  // Only handles from fromOffset onward changed place, so the ones before keep their slots.
  for (uint32_t i = fromOffset; i < chunk.count; ++i) m_arrSlots[chunk.rows[i]] = (id << kOffsetBits) | i;
}

void CRowOrder::Restart(std::size_t fromRank) {
  for (std::size_t r = fromRank; r < m_arrSequence.size(); ++r) {
    m_arrRanks[m_arrSequence[r]] = static_cast<uint32_t>(r);
    // Each start is the previous start plus the previous chunk's count; rank 0 always starts at 0.
    m_arrStarts[r] = r == 0 ? 0 : m_arrStarts[r - 1] + m_arrChunks[m_arrSequence[r - 1]].count;
  }
}

void CRowOrder::PushBack(HROW row) {
  while (m_arrSlots.size() <= row) m_arrSlots.push_back(0);
  // A new chunk is opened only when the last one is full, so appending in order fills every chunk
  // to 2048.
  if (m_arrSequence.empty() || m_arrChunks[m_arrSequence.back()].count == kCapacity) {
    const uint32_t id = NewChunk();
    m_arrSequence.push_back(id);
    m_arrStarts.push_back(static_cast<uint32_t>(m_nSize));
    // Appending moves no other chunk, so only the new chunk's rank is set.
    m_arrRanks[id] = static_cast<uint32_t>(m_arrSequence.size() - 1);
  }
  const uint32_t id = m_arrSequence.back();
  Chunk& chunk = m_arrChunks[id];
  m_arrSlots[row] = (id << kOffsetBits) | chunk.count;
  chunk.rows[chunk.count++] = row;
  ++m_nSize;
}

// The upper half goes to a new chunk after it.
void CRowOrder::Split(std::size_t rank) {
  const uint32_t id = m_arrSequence[rank];
  const uint32_t upper = NewChunk();
  Chunk& from = m_arrChunks[id];
  Chunk& to = m_arrChunks[upper];
  // A full chunk of 2048 keeps 1024 and moves 1024. The lower half stays in place, so only the
  // upper chunk's slots need rewriting.
  const uint32_t keep = from.count / 2;
  std::copy(from.rows.get() + keep, from.rows.get() + from.count, to.rows.get());
  to.count = from.count - keep;
  from.count = keep;
  m_arrSequence.insert(m_arrSequence.begin() + static_cast<std::ptrdiff_t>(rank) + 1, upper);
  // The 0 is a placeholder; Restart(rank + 1) overwrites it with the old start plus keep.
  m_arrStarts.insert(m_arrStarts.begin() + static_cast<std::ptrdiff_t>(rank) + 1, 0);
  SetSlots(upper, 0);
  Restart(rank + 1);
}

void CRowOrder::Insert(std::size_t position, HROW row) {
  // A position at or past the end appends.
  if (position >= m_nSize) {
    PushBack(row);
    return;
  }
  while (m_arrSlots.size() <= row) m_arrSlots.push_back(0);
  std::size_t rank = RankAt(position);
  // Only a full chunk is split, and the split comes before the insert, so a count never exceeds
  // kCapacity.
  if (m_arrChunks[m_arrSequence[rank]].count == kCapacity) {
    Split(rank);
    // After a split, a position at or past the new chunk's start belongs to it. For a chunk at 0
    // split 1024/1024, position 1500 moves to rank + 1 at offset 476.
    if (position >= m_arrStarts[rank + 1]) ++rank;
  }
  const uint32_t id = m_arrSequence[rank];
  Chunk& chunk = m_arrChunks[id];
  const auto offset = static_cast<uint32_t>(position - m_arrStarts[rank]);
  // Shifts handles from offset onward up by one to make room.
  std::copy_backward(chunk.rows.get() + offset, chunk.rows.get() + chunk.count, chunk.rows.get() + chunk.count + 1);
  chunk.rows[offset] = row;
  ++chunk.count;
  ++m_nSize;
  // Handles from offset onward moved, so their slots are rewritten; starts after this chunk grow
  // by one through Restart.
  SetSlots(id, offset);
  Restart(rank + 1);
}

void CRowOrder::Drop(std::size_t rank) {
  const uint32_t id = m_arrSequence[rank];
  // Frees the buffer but keeps the Chunk entry, so the id can be reused; its m_arrRanks entry goes
  // stale.
  m_arrChunks[id].rows.reset();
  m_arrFreeIds.push_back(id);
  m_arrSequence.erase(m_arrSequence.begin() + static_cast<std::ptrdiff_t>(rank));
  m_arrStarts.erase(m_arrStarts.begin() + static_cast<std::ptrdiff_t>(rank));
  Restart(rank);
}

void CRowOrder::MergeNext(std::size_t rank) {
  const uint32_t id = m_arrSequence[rank];
  Chunk& into = m_arrChunks[id];
  const Chunk& next = m_arrChunks[m_arrSequence[rank + 1]];
  const uint32_t first = into.count;
  // The caller guarantees the combined count fits; Erase merges only when it is at most kCapacity
  // / 2.
  std::copy(next.rows.get(), next.rows.get() + next.count, into.rows.get() + first);
  into.count += next.count;
  SetSlots(id, first);
  Drop(rank + 1);
}

// Neighbours that fit in half a chunk together become one, so chunks stay few
// however rows come and go.
void CRowOrder::Erase(std::size_t position) {
  std::size_t rank = RankAt(position);
  const uint32_t id = m_arrSequence[rank];
  Chunk& chunk = m_arrChunks[id];
  const auto offset = static_cast<uint32_t>(position - m_arrStarts[rank]);
  std::copy(chunk.rows.get() + offset + 1, chunk.rows.get() + chunk.count, chunk.rows.get() + offset);
  --chunk.count;
  --m_nSize;
  // An emptied chunk is dropped at once, so no chunk in the sequence is left empty.
  if (chunk.count == 0) {
    Drop(rank);
    return;
  }
  SetSlots(id, offset);
  const auto fits = [this](std::size_t a) {
    return m_arrChunks[m_arrSequence[a]].count + m_arrChunks[m_arrSequence[a + 1]].count <= kCapacity / 2;
  };
  // Tries the next chunk first, then the previous one. With counts 600, 300 (after the erase) and
  // 200, the last two merge into 500; then 600 + 500 = 1100 is over 1024, so there is no second
  // merge.
  if (rank + 1 < m_arrSequence.size() && fits(rank)) MergeNext(rank);
  if (rank > 0 && fits(rank - 1)) {
    // MergeNext ends in Drop, whose Restart covers every start from the merged chunk on, so
    // nothing remains to do.
    MergeNext(--rank);
    return;
  }
  // Without a merge into the previous chunk, the starts after this chunk drop by one.
  Restart(rank + 1);
}

void CRowOrder::Move(std::size_t from, std::size_t to) {
  if (from == to) return;
  const HROW row = At(from);
  // The erase comes first, so to is a position in the order without the row; a to at or past the
  // end appends.
  Erase(from);
  Insert(to, row);
}

std::vector<HROW> CRowOrder::Rows() const {
  std::vector<HROW> rows;
  rows.reserve(m_nSize);
  for (uint32_t id : m_arrSequence) {
    const Chunk& chunk = m_arrChunks[id];
    rows.insert(rows.end(), chunk.rows.get(), chunk.rows.get() + chunk.count);
  }
  return rows;
}

void CRowOrder::Assign(const std::vector<HROW>& rows) {
  // The sequence's ids join the free list and every free id's buffer is released. m_arrChunks
  // keeps its entries, so the PushBack calls below reuse these ids instead of growing it.
  for (uint32_t id : m_arrSequence) m_arrFreeIds.push_back(id);
  for (uint32_t id : m_arrFreeIds) m_arrChunks[id].rows.reset();
  m_arrSequence.clear();
  m_arrStarts.clear();
  m_nSize = 0;
  for (HROW row : rows) PushBack(row);
}

void CRowOrder::Clear() {
  // Unlike Assign, this also discards the chunk entries, the free ids, the ranks and the handle
  // slots, along with their capacity.
  m_arrChunks.clear();
  m_arrChunks.shrink_to_fit();
  m_arrFreeIds.clear();
  m_arrSequence.clear();
  m_arrStarts.clear();
  m_arrRanks.clear();
  m_arrSlots.clear();
  m_nSize = 0;
}

std::size_t CRowOrder::CapacityBytes() const {
  // Freed ids hold no buffer, so only live chunks count 2048 handles each.
  const std::size_t chunks = m_arrChunks.size() - m_arrFreeIds.size();
  return chunks * kCapacity * sizeof(HROW) + m_arrSlots.CapacityBytes() +
         m_arrChunks.capacity() * (sizeof(Chunk) + sizeof(uint32_t)) +
         (m_arrSequence.capacity() + m_arrStarts.capacity()) * sizeof(uint32_t);
}

}  // namespace wirelens
