/*
 * Keeps pending look-ups in a bounded map keyed by connection id and hands them out as parallel id
 * and ends lists, in ascending id order.
 */
#include "tapline/AttributionQueue.h"

namespace tapline {

bool CAttributionQueue::Add(uint32_t id, const CSocketEnds& ends) {
  // When full, an id already waiting is refused as well; below capacity, a repeated id replaces
  // its ends.
  if (m_waiting.size() >= m_capacity) {
    ++m_nRefused;
    return false;
  }
  m_waiting[id] = ends;
  return true;
}

CAttributionQueue::Batch CAttributionQueue::TakeAll() {
  Batch batch;
  batch.ids.reserve(m_waiting.size());
  batch.ends.reserve(m_waiting.size());
  for (const auto& [id, ends] : m_waiting) {
    batch.ids.push_back(id);
    batch.ends.push_back(ends);
  }
  m_waiting.clear();
  return batch;
}

void CAttributionQueue::Answer(const Batch& batch, const LookUp& lookUp, const Deliver& deliver) {
  if (batch.ids.empty()) return;
  std::vector<CClientIdentity> identities = lookUp(batch.ends);
  // Pads with default identities or truncates, so a look-up returning the wrong count still gives
  // one delivery per id.
  identities.resize(batch.ids.size());
  for (std::size_t i = 0; i < batch.ids.size(); ++i) deliver(batch.ids[i], std::move(identities[i]));
}

}  // namespace tapline
