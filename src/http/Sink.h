// Where written bytes go: an open file, a string, or anything that takes a run of bytes.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace wirelens {

class CSink {
 public:
  virtual ~CSink() = default;
  // Returns false when not every byte could be taken.
  virtual bool Write(std::string_view bytes) = 0;
};

class CFileSink : public CSink {
 public:
  explicit CFileSink(std::FILE* file) : m_file(file) {}
  bool Write(std::string_view bytes) override {
    return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), m_file) == bytes.size();
  }

 private:
  std::FILE* m_file;
};

class CStringSink : public CSink {
 public:
  bool Write(std::string_view bytes) override { m_text.append(bytes); return true; }
  std::string m_text;
};

// Takes bytes up to a limit and refuses the rest, noting that it did; the
// part of a refused write that fits is kept.
class CCappedSink final : public CSink {
 public:
  explicit CCappedSink(std::size_t limit) : m_limit(limit) {}
  bool Write(std::string_view bytes) override {
    if (m_text.size() + bytes.size() > m_limit) {
      m_text.append(bytes.substr(0, m_limit - m_text.size()));
      m_overflowed = true;
      return false;
    }
    m_text.append(bytes);
    return true;
  }
  bool Overflowed() const { return m_overflowed; }
  std::string m_text;

 private:
  std::size_t m_limit;
  bool m_overflowed = false;
};

}  // namespace wirelens
