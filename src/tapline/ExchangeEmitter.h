// The events of one exchange, whatever its source: the id, the sizes counted
// so far, the sizes shown instead where a source recorded its own (a replay),
// the elapsed time an event carries, the end flag, and data cut into blocks of
// at most one record each. Every event goes out with its extension.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "tapline/EventEmitter.h"

namespace tapline {

struct CExchangeSizes {
  int64_t requestHeader = 0, requestContent = 0, responseHeader = 0, responseContent = 0;
};

class CExchangeEmitter {
 public:
  // Called before each block of a Data call with its 1-based number and the
  // number of blocks; false stops the call.
  using BeforeBlock = std::function<bool(std::size_t block, std::size_t blocks)>;

  static constexpr std::size_t kExtensionBlock = std::size_t{256} << 10;

  CExchangeEmitter() = default;
  CExchangeEmitter(const EmitEvent& emit, uint32_t id) : m_emit(&emit), m_nId(id) {}

  // A new exchange on the same id: sizes, shown sizes and time start over.
  void Reset();
  // Show header and content sizes of one side (response or request) instead
  // of the counted ones: the content grows with the bodyBytes sent and ends
  // at content.
  void ShowSizes(bool response, int64_t header, int64_t content, std::size_t bodyBytes);
  // The ms since the exchange began that the next events carry (-1: none).
  void SetElapsed(int64_t ms) { m_elapsedMs = ms; }

  // Each returns false once the host is gone (its callback returned 0).
  bool RequestHeader(std::string_view user, std::string_view program, std::string_view url,
                     std::string_view header);
  bool ResponseHeader(std::string_view status, std::string_view header);
  // Body bytes of one side, in blocks of at most one record each; to a host
  // that reads the extension's block, without before, in blocks of up to
  // kExtensionBlock that stay where they lie. An empty call still sends one
  // block with the size alone. counted: the bytes the sizes grow by when bytes is empty (tunnels).
  // ends: the last block carries the end flag.
  bool Data(int32_t kind, std::string_view bytes, std::size_t counted, bool ends = false,
            const BeforeBlock& before = {});
  // An empty response block with the end flag, carrying the response's
  // trailer fields ("name: value\r\n" each) when it had any.
  bool End(std::string_view trailers = {});
  bool Fail(std::string_view reason);

  uint32_t Id() const { return m_nId; }
  const CExchangeSizes& Sizes() const { return m_sizes; }

 private:
  struct Shown {
    bool set = false;
    int64_t header = 0, content = 0;
    std::size_t bodyBytes = 0;
  };
  int64_t ShownHeader(bool response) const;
  int64_t ShownContent(bool response) const;
  bool Send(CAPTURE_EVENT& e, std::string_view text, std::string_view url, bool response, uint32_t flags,
            std::string_view trailers = {}, std::string_view data = {});

  const EmitEvent* m_emit = nullptr;
  uint32_t m_nId = 0;
  CExchangeSizes m_sizes;
  Shown m_shown[2];  // request, response
  int64_t m_elapsedMs = -1;
};

}  // namespace tapline
