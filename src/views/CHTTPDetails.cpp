#include "views/CHTTPDetails.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>

#include <cstdio>
#include <memory>
#include <string>

#include "capture/CHTTPItem.h"
#include "capture/WholeFile.h"
#include "export/LogFiles.h"
#include "http/ContentDecoding.h"
#include "views/DetailsTextFile.h"
#include "views/TextCodec.h"

namespace wirelens {
namespace {

// The document pays per paragraph: 700,000 one-line paragraphs take seconds to
// build, so lines go into paragraphs of kLinesPerParagraph joined by line
// separators. Lines look and wrap the same, toPlainText and copies give "\n"
// back, and only visible paragraphs are ever laid out. CR LF and a lone CR end
// a line as in the rich edit control.
constexpr int kLinesPerParagraph = 16;

// In place: the text only ever gets shorter (CR LF becomes one separator).
void GroupLines(QString& text) {
  QChar* out = text.data();
  const QChar* in = out;
  const QChar* const end = in + text.size();
  int lines = 0;
  for (; in != end; ++in) {
    const char16_t c = in->unicode();
    if (c > u'\r' || (c != u'\n' && c != u'\r')) {
      *out++ = *in;
      continue;
    }
    if (c == u'\r' && in + 1 != end && in[1] == u'\n') ++in;
    *out++ = ++lines % kLinesPerParagraph ? QChar(QChar::LineSeparator) : QChar(u'\n');
  }
  text.truncate(out - text.constData());
}

// The side's header and decoded content through a temporary file; false when
// the file could not be made, written or read back.
bool RenderSide(int side, const CHTTPItem& item, bool prettyJson, QString& text) {
  const std::string path = CreateTempFile();
  if (path.empty()) return false;
  std::string bytes;
  const bool ok = SaveDetailsText(side, item, path, prettyJson) && ReadWholeFile(path, bytes);
  std::remove(path.c_str());
  if (!ok) return false;
  // A failed exchange whose library said why shows the reason first on the response side.
  if (std::string failed = side == 1 ? FailureLine(item) : std::string(); !failed.empty()) {
    if (!bytes.empty()) failed += "\r\n";
    bytes.insert(0, failed);
  }
  if (side == 1) bytes += TrailersBlock(item);  // after the body, as they were sent
  text = BytesToQString(bytes);
  GroupLines(text);
  return true;
}

std::size_t ContentBytes(const ContentBlocks& blocks) {
  std::size_t total = 0;
  for (const CONTENT_BLOCK& block : blocks) total += static_cast<std::size_t>(block.nLength);
  return total;
}

// A private copy of one side, so a worker can decode it while the item itself
// may change or be destroyed on the user-interface thread. Fresh CText copies
// (never shared: their reference count is not atomic). The blocks refer to the
// content store's bytes, which the copied keeper holds past a Clear Log.
std::shared_ptr<CHTTPItem> SnapshotSide(int side, const CHTTPItem& item) {
  auto copy = std::make_shared<CHTTPItem>();
  (side == 0 ? copy->m_strRequestHeader : copy->m_strResponseHeader) = item.Header(side).view();
  copy->m_strFailReason = item.m_strFailReason.view();
  copy->m_strTrailers = item.m_strTrailers.view();
  (side == 0 ? copy->m_lstRequestContent : copy->m_lstResponseContent) = ShareBlocks(item.Content(side));
  copy->m_contentKeeper = item.m_contentKeeper;
  return copy;
}

}  // namespace

CHTTPDetails::CHTTPDetails(int side, QWidget* parent) : QPlainTextEdit(parent), m_nSide(side) {
  setReadOnly(true);
  setUndoRedoEnabled(false);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setFocusPolicy(Qt::StrongFocus);
  setContextMenuPolicy(Qt::DefaultContextMenu);
  QFont font(QStringLiteral("Arial"));
  font.setPointSize(10);
  font.setBold(false);
  setFont(font);

  m_refreshTimer.setSingleShot(true);
  m_refreshTimer.setInterval(kRefreshDelayMs);
  connect(&m_refreshTimer, &QTimer::timeout, this, &CHTTPDetails::Refresh);
  m_focusTimer.setSingleShot(true);
  m_focusTimer.setInterval(kFocusDelayMs);
  connect(&m_focusTimer, &QTimer::timeout, this, [this] { setFocus(Qt::OtherFocusReason); });
  // One worker: refreshes of this view never overlap.
  m_decoder.setMaxThreadCount(1);

  m_pPrettyJson = new QAction(QStringLiteral("Pretty JSON"), this);
  m_pPrettyJson->setObjectName(QStringLiteral("prettyJson"));
  m_pPrettyJson->setCheckable(true);
  m_pPrettyJson->setStatusTip(QStringLiteral("Show JSON content indented"));
  connect(m_pPrettyJson, &QAction::toggled, this, [this] { Refresh(); });
}

CHTTPDetails::~CHTTPDetails() {
  ++m_nGeneration;  // a decode still queued is skipped
  m_decoder.waitForDone();
}

void CHTTPDetails::SetItem(const CHTTPItem* item) {
  // Focus moves and page changes hand the same item again: its text is made
  // already, and decoding it anew costs as much as the first time.
  if (item && item == m_pItem && !m_bItemChanged && !m_refreshTimer.isActive()) return;
  m_refreshTimer.stop();
  m_pItem = item;
  Refresh();
}

void CHTTPDetails::NotifyItemChanged(const CHTTPItem& item) {
  m_refreshTimer.stop();
  if (&item == m_pItem) m_bItemChanged = true;
  if (isVisible() && &item == m_pItem) m_refreshTimer.start();
}

void CHTTPDetails::ForgetItem(const CHTTPItem* item) {
  if (!item || item != m_pItem) return;
  SetItem(nullptr);
}

void CHTTPDetails::Refresh() {
  const uint64_t generation = ++m_nGeneration;  // results of older refreshes are dropped
  m_bItemChanged = false;
  if (!m_pItem) {
    ApplyText(QString());
    return;
  }
  if (DecodesInBackground()) {
    RefreshInBackground(generation);
    return;
  }
  QString text;
  // On failure the previous text stays, and the next hand-over tries again.
  if (RenderSide(m_nSide, *m_pItem, PrettyJson(), text)) ApplyText(text);
  else m_bItemChanged = true;
}

// Compressed JSON can grow many times when decoded, and indenting it adds to
// that: with Pretty JSON on, JSON content goes to the worker much sooner, and
// so does gRPC content, whose field dump is many times its size.
bool CHTTPDetails::DecodesInBackground() const {
  std::size_t threshold = kBackgroundBytes;
  const std::string_view header = m_pItem->Header(m_nSide).view();
  if ((PrettyJson() && IsJsonContent(header)) || IsGrpcContent(header)) threshold = kBackgroundBytes / 16;
  return ContentBytes(m_pItem->Content(m_nSide)) >= threshold;
}

bool CHTTPDetails::PrettyJson() const { return m_pPrettyJson->isChecked(); }

void CHTTPDetails::SetPrettyJson(bool on) { m_pPrettyJson->setChecked(on); }

void CHTTPDetails::RefreshInBackground(uint64_t generation) {
  std::shared_ptr<CHTTPItem> snapshot = SnapshotSide(m_nSide, *m_pItem);
  const int side = m_nSide;
  const bool prettyJson = PrettyJson();
  m_decoder.start([this, generation, side, prettyJson, snapshot] {
    if (generation != m_nGeneration) return;
    auto text = std::make_shared<QString>();
    if (!RenderSide(side, *snapshot, prettyJson, *text)) return;
    // Queued to this view: the destructor waits for the worker first, and
    // deleting the view drops events still posted to it.
    QMetaObject::invokeMethod(this, [this, generation, text] {
      if (generation == m_nGeneration) ApplyText(*text);
    }, Qt::QueuedConnection);
  });
}

void CHTTPDetails::WaitForDecoding() {
  m_decoder.waitForDone();
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void CHTTPDetails::ApplyText(const QString& text) {
  setPlainText(text);
  emit refreshed();
}

bool CHTTPDetails::HandleCommand(int id) {
  switch (id) {
    case kCmdFind: emit findRequested(); return true;
    case kCmdCopy: copy(); return true;
    case kCmdSelectAll: selectAll(); return true;
    default: return false;
  }
}

void CHTTPDetails::keyPressEvent(QKeyEvent* event) {
  // Ctrl+Tab belongs to the detail tabs, which filter it before it gets here.
  if (event->key() == Qt::Key_F && (event->modifiers() & Qt::ControlModifier)) emit findRequested();
  QPlainTextEdit::keyPressEvent(event);
}

void CHTTPDetails::focusInEvent(QFocusEvent* event) {
  QPlainTextEdit::focusInEvent(event);
  // The focus is set again a moment later, after whatever moved it here settles.
  if (isVisible()) m_focusTimer.start();
}

void CHTTPDetails::contextMenuEvent(QContextMenuEvent* event) {
  if (!m_pContextMenu) return;
  std::unique_ptr<QMenu> menu(BuildContextMenu());
  menu->exec(QCursor::pos());
  event->accept();
}

// The frame's menu is shared by both views; the toggle is this view's own, so
// each view gets the frame's commands and its toggle in a menu of its own.
QMenu* CHTTPDetails::BuildContextMenu() {
  auto* menu = new QMenu(m_pContextMenu->title(), this);
  menu->addActions(m_pContextMenu->actions());
  menu->addSeparator();
  menu->addAction(m_pPrettyJson);
  // The frame brings its commands up to date when its menu is about to show.
  connect(menu, &QMenu::aboutToShow, m_pContextMenu, &QMenu::aboutToShow);
  return menu;
}

}  // namespace wirelens
