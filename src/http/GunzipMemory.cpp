// Inflating gzip bytes held in memory with the very result GunzipFile gives
// for a file holding them. GunzipFile reads through zlib's gzread, whose
// behaviour on odd input is part of what the log files show: content that
// does not start with the gzip magic is copied through, bytes after a member
// that are not another member are dropped, a cut-short stream yields what
// inflated, and damage loses the whole read of 16384 bytes in which it is
// found. That read depends on how gzread fills its 8192-byte input buffer and
// its output buffer, so this reader follows the same steps on the bytes in
// memory instead of a file descriptor.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "http/ContentDecoding.h"

namespace wirelens {
namespace {

constexpr unsigned kInputSize = 8192;       // gzread's input buffer
constexpr unsigned kReadSize = 2 * kInputSize;  // one GunzipFile read, also gzread's output buffer

class CMemoryGzipReader {
 public:
  explicit CMemoryGzipReader(std::string_view file) : m_file(file) {}
  ~CMemoryGzipReader() {
    if (m_inflating) inflateEnd(&m_strm);
  }
  CMemoryGzipReader(const CMemoryGzipReader&) = delete;
  CMemoryGzipReader& operator=(const CMemoryGzipReader&) = delete;

  // One read of up to kReadSize bytes into buffer, as gzread: the count, 0
  // at the end, -1 on an error (what this read produced is lost).
  int Read(unsigned char* buffer);
  // zlib could not be set up (out of memory): nothing was decoded.
  bool CouldNotStart() const { return m_error == Error::Fatal && !m_inflating; }

 private:
  enum class How { Look, Copy, Gzip };
  enum class Error { None, EndOfInput, Fatal };

  bool Failed() const { return m_error == Error::Fatal; }
  unsigned Load(unsigned char* to, unsigned want);
  bool FillInput();
  bool Look();
  bool Inflate();
  bool Fetch();
  unsigned ReadInto(unsigned char* buffer, unsigned length);

  std::string_view m_file;
  std::size_t m_filePos = 0;
  bool m_eof = false;
  Error m_error = Error::None;
  How m_how = How::Look;
  bool m_direct = true;  // nothing inflated yet: content without the magic is copied
  bool m_inflating = false;
  z_stream m_strm{};
  std::array<unsigned char, kReadSize> m_out{};
  const unsigned char* m_next = nullptr;  // undelivered output in m_out
  unsigned m_have = 0;
};

// Reads from the "file": up to want bytes, the end noticed only when fewer came.
unsigned CMemoryGzipReader::Load(unsigned char* to, unsigned want) {
  const auto got = static_cast<unsigned>(std::min<std::size_t>(want, m_file.size() - m_filePos));
  if (to) std::memcpy(to, m_file.data() + m_filePos, got);
  m_filePos += got;
  if (got < want) m_eof = true;
  return got;
}

// Tops the input buffer up to kInputSize bytes. The input is the file's bytes
// read so far and not yet used, so it stays in place in memory.
bool CMemoryGzipReader::FillInput() {
  if (Failed()) return false;
  if (!m_eof) {
    m_strm.avail_in += Load(nullptr, kInputSize - m_strm.avail_in);
    m_strm.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(m_file.data() + m_filePos)) - m_strm.avail_in;
  }
  return true;
}

bool CMemoryGzipReader::Look() {
  if (!m_inflating) {
    if (inflateInit2(&m_strm, 15 + 16) != Z_OK) {
      m_error = Error::Fatal;
      return false;
    }
    m_inflating = true;
  }
  if (m_strm.avail_in < 2) {
    if (!FillInput()) return false;
    if (m_strm.avail_in == 0) return true;
  }
  if (m_strm.avail_in > 1 && m_strm.next_in[0] == 0x1f && m_strm.next_in[1] == 0x8b) {
    inflateReset(&m_strm);
    m_how = How::Gzip;
    m_direct = false;
    return true;
  }
  if (!m_direct) {  // bytes after a member that are not another member: dropped
    m_strm.next_in += m_strm.avail_in;
    m_strm.avail_in = 0;
    m_eof = true;
    m_have = 0;
    return true;
  }
  std::memcpy(m_out.data(), m_strm.next_in, m_strm.avail_in);
  m_next = m_out.data();
  m_have = m_strm.avail_in;
  m_strm.next_in += m_strm.avail_in;
  m_strm.avail_in = 0;
  m_how = How::Copy;
  return true;
}

// Inflates into next_out / avail_out until it is full, the member ends, or
// the input does (which is not an error: what inflated stands).
bool CMemoryGzipReader::Inflate() {
  const unsigned had = m_strm.avail_out;
  int ret = Z_OK;
  do {
    if (m_strm.avail_in == 0 && !FillInput()) return false;
    if (m_strm.avail_in == 0) {
      m_error = Error::EndOfInput;
      break;
    }
    ret = inflate(&m_strm, Z_NO_FLUSH);
    if (ret == Z_STREAM_ERROR || ret == Z_NEED_DICT || ret == Z_MEM_ERROR || ret == Z_DATA_ERROR) {
      m_error = Error::Fatal;
      return false;
    }
  } while (m_strm.avail_out != 0 && ret != Z_STREAM_END);
  m_have = had - m_strm.avail_out;
  m_next = m_strm.next_out - m_have;
  if (ret == Z_STREAM_END) m_how = How::Look;
  return true;
}

// Refills m_out; m_have stays 0 only at the end of the input.
bool CMemoryGzipReader::Fetch() {
  do {
    switch (m_how) {
      case How::Look:
        if (!Look()) return false;
        if (m_how == How::Look) return true;
        break;
      case How::Copy:
        m_have = Load(m_out.data(), kReadSize);
        m_next = m_out.data();
        return true;
      case How::Gzip:
        m_strm.avail_out = kReadSize;
        m_strm.next_out = m_out.data();
        if (!Inflate()) return false;
        break;
    }
  } while (m_have == 0 && (!m_eof || m_strm.avail_in != 0));
  return true;
}

// Large reads go straight into the caller's buffer, small ones through m_out.
unsigned CMemoryGzipReader::ReadInto(unsigned char* buffer, unsigned length) {
  unsigned got = 0;
  while (length != 0) {
    unsigned n = length;
    if (m_have != 0) {
      n = std::min(m_have, n);
      std::memcpy(buffer, m_next, n);
      m_next += n;
      m_have -= n;
    } else if (m_eof && m_strm.avail_in == 0) {
      break;
    } else if (m_how == How::Look || n < kReadSize) {
      if (!Fetch()) return 0;
      continue;
    } else if (m_how == How::Copy) {
      n = Load(buffer, n);
    } else {
      m_strm.avail_out = n;
      m_strm.next_out = buffer;
      if (!Inflate()) return 0;
      n = m_have;
      m_have = 0;
    }
    length -= n;
    buffer += n;
    got += n;
  }
  return got;
}

int CMemoryGzipReader::Read(unsigned char* buffer) {
  if (Failed()) return -1;
  const unsigned got = ReadInto(buffer, kReadSize);
  if (got == 0 && Failed()) return -1;
  return static_cast<int>(got);
}

}  // namespace

bool GunzipBytes(std::string_view source, CSink& sink) {
  CMemoryGzipReader reader(source);
  std::array<unsigned char, kReadSize> buffer;
  for (;;) {
    const int got = reader.Read(buffer.data());
    if (got <= 0) return !reader.CouldNotStart();
    if (!sink.Write(std::string_view(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(got))))
      return false;
  }
}

}  // namespace wirelens
