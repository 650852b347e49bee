// One direction's HPACK decoding (nghttp2's inflater) for an observer that may
// have missed the start of the connection: decoding can start without the
// peer's earlier table entries, and a header block that refers to one of them
// reads as lost, never as other fields.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct nghttp2_hd_inflater;

namespace tapline {

struct CHeaderField {
  std::string name, value;
};

class CHpackInflater {
 public:
  enum class Result { Ok, Lost, Malformed };

  CHpackInflater();
  ~CHpackInflater();
  CHpackInflater(const CHpackInflater&) = delete;
  CHpackInflater& operator=(const CHpackInflater&) = delete;

  // From here on the peer's earlier entries are unknown: the table starts
  // full of placeholders, older than anything inserted from now, so entries
  // inserted later sit at their true indices and a reference past them hits
  // a placeholder.
  void StartUnknown();
  // Decodes one whole header block into fields (wire order). Lost: it
  // referred to an entry inserted before the capture saw the connection;
  // fields then holds the others.
  Result Inflate(std::string_view block, std::vector<CHeaderField>& fields);

 private:
  struct Free {
    void operator()(nghttp2_hd_inflater* p) const;
  };
  void Renew();

  std::unique_ptr<nghttp2_hd_inflater, Free> m_inflater;
};

}  // namespace tapline
