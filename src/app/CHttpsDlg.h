// The HTTPS dialog: where the user's certificate authority is, whether the
// system store and the NSS database (Chromium) trust it, what Firefox needs,
// and Trust / Untrust. The store commands run on a thread of their own (they
// spawn programs and may wait for a password prompt) while a busy bar shows.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "trust/TrustStore.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace wirelens {

struct HttpsDialogSetup {
  std::string certificatePath;  // empty: error says why there is none
  std::string error;
  bool interceptActive = false;  // this session reads HTTPS
  bool interceptSaved = false;   // the next start will
  TrustRoots roots;
  std::function<std::unique_ptr<ICommandRunner>()> makeRunner;
};

class CHttpsDlg : public QDialog {
  Q_OBJECT

 public:
  CHttpsDlg(HttpsDialogSetup setup, QWidget* parent = nullptr);

  QLineEdit* PathEdit() const { return m_pPath; }
  QLabel* SystemState() const { return m_pSystem; }
  QLabel* NssState() const { return m_pNss; }
  QPlainTextEdit* FirefoxText() const { return m_pFirefox; }
  QPlainTextEdit* Outcome() const { return m_pOutcome; }
  QPushButton* TrustButton() const { return m_pTrust; }
  QPushButton* UntrustButton() const { return m_pUntrust; }
  QPushButton* CopyPathButton() const { return m_pCopy; }
  bool IsBusy() const { return m_bBusy; }

  // Trust or Untrust as if pressed; the state is read again after either.
  void Trust() { RunTask(Task::Trust); }
  void Untrust() { RunTask(Task::Untrust); }

 signals:
  // A task's result is shown (the first one reads the state at opening).
  void taskFinished();

 private:
  enum class Task { State, Trust, Untrust };
  struct Result {
    Task task = Task::State;
    std::vector<TrustStep> steps;
    TrustState state;
  };

  QWidget* BuildAuthorityBox();
  QWidget* BuildTrustBox();
  QWidget* BuildFirefoxBox();
  void RunTask(Task task);
  void ShowResult(const Result& result);
  void SetBusy(bool busy);

  HttpsDialogSetup m_setup;
  QLineEdit* m_pPath = nullptr;
  QLabel* m_pSystem = nullptr;
  QLabel* m_pNss = nullptr;
  QPlainTextEdit* m_pFirefox = nullptr;
  QPlainTextEdit* m_pOutcome = nullptr;
  QProgressBar* m_pBusy = nullptr;
  QPushButton* m_pTrust = nullptr;
  QPushButton* m_pUntrust = nullptr;
  QPushButton* m_pCopy = nullptr;
  bool m_bBusy = false;
};

}  // namespace wirelens
