// HTTP/2 frames for the passive capture tests, header blocks encoded with
// nghttp2's HPACK deflater: one CHttp2Writer per direction, as each peer
// keeps its own table.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct nghttp2_hd_deflater;

namespace snifftest {

using H2Fields = std::vector<std::pair<std::string, std::string>>;

class CHttp2Writer {
 public:
  CHttp2Writer();
  ~CHttp2Writer();
  CHttp2Writer(const CHttp2Writer&) = delete;
  CHttp2Writer& operator=(const CHttp2Writer&) = delete;

  static std::string Frame(uint8_t type, uint8_t flags, uint32_t stream, const std::string& payload);
  // A header block (fields indexed so later blocks refer to them), in a
  // HEADERS frame followed by CONTINUATION frames of at most fragment bytes
  // each when fragment is set; pad: padding bytes of the HEADERS frame.
  std::string Headers(uint32_t stream, const H2Fields& fields, bool endStream, std::size_t fragment = 0,
                      uint8_t pad = 0);
  // The block alone, as the table stands.
  std::string Block(const H2Fields& fields);
  static std::string Data(uint32_t stream, const std::string& bytes, bool endStream, uint8_t pad = 0);
  static std::string Settings(const std::vector<std::pair<uint16_t, uint32_t>>& values = {});
  static std::string SettingsAck();
  static std::string Reset(uint32_t stream, uint32_t code);
  static std::string Goaway(uint32_t lastStream, uint32_t code);
  static std::string Ping();
  static std::string WindowUpdate(uint32_t stream, uint32_t increment);

 private:
  nghttp2_hd_deflater* m_deflater = nullptr;
};

inline const std::string kH2Preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

H2Fields Request(const std::string& method, const std::string& path, const H2Fields& extra = {});
H2Fields Response(const std::string& status, const H2Fields& extra = {});

}  // namespace snifftest
