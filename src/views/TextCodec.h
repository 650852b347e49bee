// Captured text is bytes; widgets want QString. UTF-8 when the whole text is
// valid UTF-8, else Latin-1, so every byte still shows as one character.
#pragma once

#include <QString>
#include <QStringDecoder>

#include <string_view>

namespace wirelens {

inline QString BytesToQString(std::string_view bytes) {
  if (bytes.empty()) return {};
  // A leading byte order mark is kept: it is part of the captured text.
  QStringDecoder utf8(QStringDecoder::Utf8,
                      QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (!utf8.hasError()) return text;
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace wirelens
