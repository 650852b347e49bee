// The model tester's complaints, collected instead of aborting, for the
// grid model's tests.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

#include <string>

namespace wirelens::gridtest {

// Collects the non-debug messages of the "qt.modeltest" category for as long as an instance lives.
// The list is static and the constructor clears it, so a second instance would wipe the first
// one's messages.
class CTesterWarnings {
 public:
  CTesterWarnings() {
    s_messages.clear();
    // The earlier handler is kept so the destructor can restore it. While this one is installed,
    // messages of other categories are dropped rather than passed on.
    m_previous = qInstallMessageHandler(&CTesterWarnings::Handle);
  }
  ~CTesterWarnings() { qInstallMessageHandler(m_previous); }
  CTesterWarnings(const CTesterWarnings&) = delete;
  CTesterWarnings& operator=(const CTesterWarnings&) = delete;

  const QStringList& Messages() const { return s_messages; }
  // One message per line, ready to stream into a failing assertion.
  std::string Text() const { return s_messages.join('\n').toStdString(); }

 private:
  static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // The tester's debug output is ignored, so only warnings and worse are collected.
    if (type != QtDebugMsg && QByteArray(context.category) == "qt.modeltest") s_messages << message;
  }
  // Static because a message handler is a plain function pointer with no instance to reach.
  static inline QStringList s_messages;
  QtMessageHandler m_previous;
};

}  // namespace wirelens::gridtest
