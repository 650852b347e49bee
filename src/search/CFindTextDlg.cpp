/*
 * Runs the Find dialog over a plain text view. Each press turns the options into document find
 * flags, wraps the view in a CPlainTextTarget, and lets FindNextInText choose the range and the
 * wrap. The target answers each range query with one QTextDocument::find call and drops a hit past
 * the range's far end; a hit is selected and scrolled into sight. The target is rebuilt per press,
 * so changed text or options take effect at once.
 */
#include "search/CFindTextDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextDocument>

#include "shell/CMessageBoxDlg.h"
#include "shell/StringTable.h"
#include "search/FindDialogLayout.h"
#include "search/TextSearch.h"

namespace wirelens {
namespace {

// A plain text view searched with the document's own find, the engine behind
// QPlainTextEdit::find; that one only starts at the cursor, and the search
// here needs ranges.
class CPlainTextTarget : public ITextFindTarget {
 public:
  CPlainTextTarget(QPlainTextEdit& view, QString needle, QTextDocument::FindFlags flags)
      : m_view(view), m_strNeedle(std::move(needle)), m_flags(flags) {}

  TextRange Selection() const override {
    const QTextCursor cursor = m_view.textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd()};
  }
  // characterCount includes the document's closing paragraph separator, which is not part of the
  // text.
  int TextLength() const override { return m_view.document()->characterCount() - 1; }

  std::optional<TextRange> Find(int from, int to, bool down) override {
    const auto flags = down ? m_flags : m_flags | QTextDocument::FindBackward;
    const QTextCursor hit = m_view.document()->find(m_strNeedle, from, flags);
    if (hit.isNull()) return std::nullopt;
    const TextRange range{hit.selectionStart(), hit.selectionEnd()};
    // The document search takes only a start, so the far bound is checked here: down from 5 to 20,
    // a hit at 18..22 ends past 20 and is dropped.
    const bool inside = down ? range.end <= to : range.start >= to;
    return inside ? std::optional<TextRange>(range) : std::nullopt;
  }

  void Select(TextRange range) override {
    QTextCursor cursor(m_view.document());
    // Anchor at start, position at end: the range is selected with the cursor at its end.
    cursor.setPosition(range.start);
    cursor.setPosition(range.end, QTextCursor::KeepAnchor);
    m_view.setTextCursor(cursor);
    m_view.ensureCursorVisible();
  }

 private:
  QPlainTextEdit& m_view;
  QString m_strNeedle;
  QTextDocument::FindFlags m_flags;
};

}  // namespace

CFindTextDlg::CFindTextDlg(QPlainTextEdit* view) : QDialog(view), m_pView(view) {
  setObjectName(QStringLiteral("FindTextDlg"));
  m_fnNotFound = [this] { ShowMessage(this, IDS_TEXT_NOT_FOUND, false, MB_ICON_ERROR); };
  BuildControls();
  // FindNext reads only Down, so while it is unchecked the search goes up.
  m_pDown->setChecked(true);
  m_pFindWhat->setText(view->textCursor().selectedText());
  connect(m_pFind, &QPushButton::clicked, this, &CFindTextDlg::FindNext);
}

void CFindTextDlg::Run(QPlainTextEdit* view) {
  CFindTextDlg dialog(view);
  dialog.exec();
}

void CFindTextDlg::BuildControls() {
  const FindFields shared = MakeFindFields(*this);
  m_pFindWhat = shared.findWhat;
  m_pMatchCase = shared.matchCase;
  m_pWholeWord = shared.wholeWord;
  auto* direction = new QGroupBox(QStringLiteral("Direction"), this);
  m_pUp = new QRadioButton(QStringLiteral("Up"), direction);
  m_pDown = new QRadioButton(QStringLiteral("Down"), direction);
  auto* directionLayout = new QHBoxLayout(direction);
  directionLayout->addWidget(m_pUp);
  directionLayout->addWidget(m_pDown);

  auto* fields = new QGridLayout;
  fields->addWidget(shared.findWhatLabel, 0, 0);
  fields->addWidget(m_pFindWhat, 0, 1, 1, 2);
  // The bottom and top alignments pull the two boxes together, level with the Direction group that
  // spans their rows.
  fields->addWidget(m_pWholeWord, 1, 0, 1, 2, Qt::AlignBottom);
  fields->addWidget(m_pMatchCase, 2, 0, 1, 2, Qt::AlignTop);
  fields->addWidget(direction, 1, 2, 2, 1);
  fields->setColumnStretch(1, 1);
  m_pFind = LayOutFindDialog(*this, fields);
}

void CFindTextDlg::FindNext() {
  QTextDocument::FindFlags flags;
  if (m_pMatchCase->isChecked()) flags |= QTextDocument::FindCaseSensitively;
  if (m_pWholeWord->isChecked()) flags |= QTextDocument::FindWholeWords;
  CPlainTextTarget target(*m_pView, m_pFindWhat->text(), flags);
  if (!FindNextInText(target, m_pDown->isChecked()) && m_fnNotFound) m_fnNotFound();
}

}  // namespace wirelens
