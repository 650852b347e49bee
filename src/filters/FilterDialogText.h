// Rule texts are bytes; the dialogs show them as UTF-8 and store what the
// user types the same way.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace wirelens {

inline QString RuleTextToQt(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string RuleTextFromQt(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace wirelens
