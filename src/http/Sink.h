// Where written bytes go: an open file, a string, or anything that takes a run of bytes.
#pragma once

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

}  // namespace wirelens
