// Undoes a side's content codings one stage after another.
#pragma once

#include <memory>
#include <vector>

#include "http/ContentCoding.h"
#include "http/DecodeStage.h"
#include "http/Sink.h"

namespace wirelens {

// A chain of stages undoing codings in the given order; Input() takes the
// captured (de-chunked) bytes, the last stage writes to out.
class CDecodePipeline {
 public:
  CDecodePipeline(const std::vector<ContentCoding>& undoOrder, CSink& out);
  CSink& Input() { return *m_input; }
  // The input ended; false when a sink refused bytes.
  bool Finish();

 private:
  std::vector<std::unique_ptr<CDecodeStage>> m_stages;
  CSink* m_input;
};

}  // namespace wirelens
