// The Capture Source dialog: the proxy on an address, a passive capture on an
// interface, a capture file, or a HAR file. OK is refused (with the reason
// shown) while the chosen source lacks its interface or file.
#pragma once

#include <QDialog>

#include "capture/CaptureSource.h"

class QButtonGroup;
class QGridLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace wirelens {

class CCaptureSourceDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CCaptureSourceDlg(const CaptureSourceChoice& current, QWidget* parent = nullptr);

  CaptureSourceChoice Choice() const;
  QRadioButton* Button(CaptureSourceKind kind) const;
  QLineEdit* Listen() const { return m_pListen; }
  QComboBox* Interface() const { return m_pInterface; }
  QLineEdit* Filter() const { return m_pFilter; }
  QLineEdit* File(CaptureSourceKind kind) const;
  QLabel* Problem() const { return m_pProblem; }
  QPushButton* OkButton() const { return m_pOk; }

  // Asks modally; false when cancelled.
  static bool Ask(QWidget* parent, CaptureSourceChoice& choice);

 private:
  QLineEdit* FileRow(CaptureSourceKind kind, const QString& caption, const QString& filter, QGridLayout* grid,
                     int row);
  void Check();

  QButtonGroup* m_pKinds = nullptr;
  QLineEdit* m_pListen = nullptr;
  QComboBox* m_pInterface = nullptr;
  QLineEdit* m_pFilter = nullptr;
  QLineEdit* m_pPcapFile = nullptr;
  QLineEdit* m_pHarFile = nullptr;
  QLabel* m_pProblem = nullptr;
  QPushButton* m_pOk = nullptr;
};

}  // namespace wirelens
