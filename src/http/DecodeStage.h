// The streaming stage that undoes one content coding as the bytes arrive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "http/ContentCoding.h"
#include "http/Sink.h"

namespace wirelens {

class CInflater;

// Undoes one coding of the bytes written to it and writes the result on. A
// damaged stream keeps what it decoded and the rest is ignored. Until the
// first kHoldLimit bytes are through, input and output are kept back: a
// stream that breaks, ends before its input does, or is cut short, having
// given less out than went in, was not coded this way (plain text often reads
// as a short raw deflate or an empty brotli stream), so the input is tried the
// coding's other way (raw deflate after zlib-wrapped) and then passed through
// unchanged.
class CDecodeStage final : public CSink {
 public:
  CDecodeStage(ContentCoding coding, CSink& next);
  ~CDecodeStage() override;
  CDecodeStage(const CDecodeStage&) = delete;
  CDecodeStage& operator=(const CDecodeStage&) = delete;

  // False only when the next sink refused bytes.
  bool Write(std::string_view coded) override;
  // The input ended: writes on what was kept back.
  bool Finish();
  // The stream broke after some output (what follows was dropped).
  bool Damaged() const { return m_damaged; }

 private:
  enum class Mode : uint8_t { Decoding, Ended, PassThrough, Stopped };
  // Where the inflater writes: kept back while holding, else on to the next sink.
  class COutput final : public CSink {
   public:
    explicit COutput(CDecodeStage& stage) : m_stage(stage) {}
    bool Write(std::string_view bytes) override { return m_stage.Output(bytes); }

   private:
    CDecodeStage& m_stage;
  };

  bool Output(std::string_view decoded);
  bool WriteSlice(std::string_view slice);
  bool Feed(std::string_view coded);
  bool Settle(bool damaged);
  bool TryNextWay();
  bool Commit();

  const ContentCoding m_coding;
  CSink& m_next;
  std::unique_ptr<CInflater> m_inflater;
  int m_attempt = 0;
  Mode m_mode = Mode::Decoding;
  bool m_holding = true;  // nothing decoded yet: the input is kept for another try
  bool m_damaged = false;
  std::string m_held;     // input, while holding
  std::string m_pending;  // output, while holding
  COutput m_output{*this};
};

}  // namespace wirelens
