#include "http/DecodePipeline.h"

namespace wirelens {

CDecodePipeline::CDecodePipeline(const std::vector<ContentCoding>& undoOrder, CSink& out) : m_input(&out) {
  // Built from the output back, so each stage writes into the one after it.
  for (auto it = undoOrder.rbegin(); it != undoOrder.rend(); ++it) {
    m_stages.push_back(std::make_unique<CDecodeStage>(*it, *m_input));
    m_input = m_stages.back().get();
  }
}

bool CDecodePipeline::Finish() {
  // From the input on, so each stage's kept-back output reaches the next before it finishes.
  bool ok = true;
  for (auto it = m_stages.rbegin(); it != m_stages.rend(); ++it) ok = (*it)->Finish() && ok;
  return ok;
}

}  // namespace wirelens
