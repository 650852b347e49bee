/*
 * Keeps the grid's rows as small records that point at items, plus a display order of row handles,
 * and reports each append, change, move and removal to an optional observer. A text cell reads the
 * item's field unless a different text was written; only then is a copy kept in m_mapOwnText.
 * Status has its own enumerated cases. Only the first m_nPlaced positions of the order are kept
 * sorted. Appended rows wait in the tail, and rows whose key changed while moves were held back
 * are marked displaced. PlaceAllRows then inserts them or sorts everything.
 */
#include "capture/CTrafficTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "capture/UrlSplit.h"

namespace wirelens {
namespace {

// Indexed by the column constants, so its order must match them.
constexpr GridColumnInfo kColumns[GRID_COLUMN_COUNT] = {
    {"#", 60, true, false, CellKind::Integer},
    {"User", 50, false, true, CellKind::Text},
    {"Program", 80, false, true, CellKind::Text},
    {"Full URL", 180, false, true, CellKind::Text},
    {"Type", 80, false, true, CellKind::Text},
    {"Status", 80, false, true, CellKind::Text},
    {"Request Header Size", 50, false, false, CellKind::Integer},
    {"Request Content Size", 50, false, false, CellKind::Integer},
    {"Response Header Size", 50, false, false, CellKind::Integer},
    {"Response Content Size", 50, false, false, CellKind::Integer},
    {"Time Taken (sec)", 50, false, false, CellKind::Real},
    {"Protocol", 60, false, true, CellKind::Text, true},
};

bool ValidColumn(int column) { return column >= 0 && column < GRID_COLUMN_COUNT; }
bool IsSizeColumn(int column) { return column >= COL_REQUEST_HEADER_SIZE && column <= COL_RESPONSE_CONTENT_SIZE; }
// One bit per column in wCells marks the cell as written; unwritten cells read as absent.
uint16_t CellBit(int column) { return static_cast<uint16_t>(1u << column); }

// Rounds to whole milliseconds: 1.2345 s becomes 1235 ms; very large values saturate at
// UINT32_MAX.
uint32_t ToMilliseconds(double seconds) {
  double ms = std::round(seconds * 1000.0);
  if (!(ms > 0.0)) return 0;  // negatives and NaN
  if (ms >= static_cast<double>(UINT32_MAX)) return UINT32_MAX;
  return static_cast<uint32_t>(ms);
}

// Digits are collected lowest first and then copied out in reverse; minDigits pads with zeros, so
// 7 with 3 gives "007". Twenty digits hold any uint64_t.
void AppendDecimal(std::string& text, uint64_t value, int minDigits = 1) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 || n < minDigits);
  while (n > 0) text.push_back(digits[--n]);
}

void AppendInteger(std::string& text, int64_t value) {
  if (value < 0) text.push_back('-');
  // Negating in unsigned arithmetic handles INT64_MIN without overflow.
  AppendDecimal(text, value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value));
}

// Seconds with 3 fraction digits, as the grid shows the time.
void AppendMilliseconds(std::string& text, uint32_t ms) {
  // 1234 ms gives "1.234" and 5 ms gives "0.005", because the fraction is padded to 3 digits.
  AppendDecimal(text, ms / 1000);
  text.push_back('.');
  AppendDecimal(text, ms % 1000, 3);
}

std::string_view StatusLiteral(StatusCell status) {
  switch (status) {
    case StatusCell::Pending: return kPendingText;
    case StatusCell::Failed: return kFailedText;
    // Empty and Response give nothing here; TextView reads the Response text from the item before
    // calling this.
    default: return {};
  }
}

}  // namespace

// 64-bit sizes (bodies past 2 GiB) cost 16 bytes a row over 32-bit ones.
static_assert(CTrafficTable::BytesPerRow() <= 72, "row bookkeeping must stay small");

// An out-of-range column falls back to column 0's description.
const GridColumnInfo& ColumnInfo(int column) { return kColumns[ValidColumn(column) ? column : 0]; }

int ColumnByCaption(std::string_view caption) {
  for (int c = 0; c < GRID_COLUMN_COUNT; ++c) {
    // Exact caption match; -1 when no column has it.
    if (caption == kColumns[c].caption) return c;
  }
  return -1;
}

CTrafficTable::RowRecord* CTrafficTable::Live(HROW row) {
  if (row >= m_arrRows.size()) return nullptr;
  RowRecord& r = m_arrRows[row];
  // A removed row's record is reset to a null item, so freed handles read as dead until reused.
  return r.pItem ? &r : nullptr;
}

const CTrafficTable::RowRecord* CTrafficTable::Live(HROW row) const {
  return const_cast<CTrafficTable*>(this)->Live(row);
}

HROW CTrafficTable::AddRow(CHTTPItem* item) {
  RowRecord fresh;
  fresh.pItem = item;
  HROW row;
  // Freed handles are reused, the most recently freed first, so the row array does not grow while
  // rows come and go.
  if (!m_arrFree.empty()) {
    row = m_arrFree.back();
    m_arrFree.pop_back();
    m_arrRows[row] = fresh;
  } else {
    row = static_cast<HROW>(m_arrRows.size());
    m_arrRows.push_back(fresh);
  }
  // The new row goes to the end of the display order and is not counted as placed; it waits in the
  // tail for PlaceAllRows.
  m_order.PushBack(row);
  const std::size_t position = m_order.size() - 1;
  if (m_pObserver) m_pObserver->RowsAppended(position, position);
  return row;
}

void CTrafficTable::Touch(HROW row, RowRecord& r, int column) {
  // Touch marks the cell written, notifies the observer at the row's display position, and then
  // may move the row if the column is a sort or group key.
  r.wCells |= CellBit(column);
  if (m_pObserver) m_pObserver->CellChanged(m_order.PositionOf(row), column);
  Reposition(row, column);
}

std::string_view CTrafficTable::ItemField(const CHTTPItem& item, int column) {
  switch (column) {
    case COL_USER: return item.m_strUser;
    case COL_PROGRAM: return item.m_strProgram;
    case COL_URL: return item.m_strUrl;
    case COL_TYPE: return item.m_strContentType;
    case COL_STATUS: return item.m_strStatus;
    // Protocol is worked out from both headers on every read, not stored.
    case COL_PROTOCOL: return item.Protocol();
    default: return {};
  }
}

CTrafficTable::TextSource CTrafficTable::SourceOf(const RowRecord& r, int column) const {
  // Two bits per text slot in wTextSources record whether the cell is empty, follows the item, or
  // has its own stored text.
  return static_cast<TextSource>((r.wTextSources >> (2 * TextSlot(column))) & 3u);
}

void CTrafficTable::SetSource(HROW row, RowRecord& r, int column, TextSource source, std::string_view ownText) {
  // The old own text is dropped first, so the map holds an entry exactly while the source is Own.
  if (SourceOf(r, column) == SourceOwn) m_mapOwnText.erase(OwnKey(row, column));
  const int shift = 2 * TextSlot(column);
  r.wTextSources = static_cast<uint16_t>((r.wTextSources & ~(3u << shift)) | (unsigned{source} << shift));
  if (source == SourceOwn) m_mapOwnText[OwnKey(row, column)] = std::string(ownText);
}

bool CTrafficTable::WriteText(int column, HROW row, std::string_view text) {
  RowRecord* r = Live(row);
  if (!r || !ValidColumn(column) || kColumns[column].kind != CellKind::Text) return false;
  // Status texts that match a known case are stored as an enum value, with no string; only other
  // texts go to the map.
  if (column == COL_STATUS) {
    if (text.empty()) return WriteStatus(row, StatusCell::Empty);
    if (text == kPendingText) return WriteStatus(row, StatusCell::Pending);
    if (text == kFailedText) return WriteStatus(row, StatusCell::Failed);
    // Matching the item's current status makes the cell follow the item's status from then on.
    if (text == r->pItem->m_strStatus.view()) return WriteStatus(row, StatusCell::Response);
    if (r->status == StatusCell::Other) m_mapOwnText.erase(OwnKey(row, column));
    r->status = StatusCell::Other;
    m_mapOwnText[OwnKey(row, column)] = std::string(text);
  } else if (text.empty()) {
    SetSource(row, *r, column, SourceEmpty, {});
  } else if (text == ItemField(*r->pItem, column)) {
    SetSource(row, *r, column, SourceItem, {});
  } else {
    SetSource(row, *r, column, SourceOwn, text);
  }
  Touch(row, *r, column);
  return true;
}

bool CTrafficTable::WriteStatus(HROW row, StatusCell status) {
  RowRecord* r = Live(row);
  if (!r) return false;
  // Leaving Other drops the stored text so no stray map entry remains.
  if (r->status == StatusCell::Other && status != StatusCell::Other) m_mapOwnText.erase(OwnKey(row, COL_STATUS));
  // Other needs a stored text; a switch to Other without one becomes Empty, while a row already
  // Other keeps its text.
  if (status == StatusCell::Other && r->status != StatusCell::Other) status = StatusCell::Empty;  // needs a text
  r->status = status;
  Touch(row, *r, COL_STATUS);
  return true;
}

bool CTrafficTable::WriteInteger(int column, HROW row, int64_t value, bool centred) {
  RowRecord* r = Live(row);
  if (!r || !ValidColumn(column) || kColumns[column].kind != CellKind::Integer) return false;
  if (column == COL_NUMBER) {
    r->nNumber = static_cast<int32_t>(value);
    // The centred mark is only ever set here, never cleared.
    if (centred) r->wCells |= kCentredBit;
  } else {
    // Size columns are consecutive, so the offset from the first size column indexes anSize.
    r->anSize[column - COL_REQUEST_HEADER_SIZE] = value;
  }
  Touch(row, *r, column);
  return true;
}

bool CTrafficTable::WriteReal(int column, HROW row, double value) {
  RowRecord* r = Live(row);
  if (!r || column != COL_TIME_TAKEN) return false;
  r->dwTimeMs = ToMilliseconds(value);
  // A zero time is written but hidden: CellNumber reports it absent and the text is empty. 0.0004
  // s is shown, as "0.000".
  if (value != 0.0) {
    r->wCells |= kTimeShownBit;
  } else {
    r->wCells &= static_cast<uint16_t>(~kTimeShownBit);
  }
  Touch(row, *r, column);
  return true;
}

// Styles are (colour, font) pairs shared through a small table; the rules
// that set them make a handful of pairs. Past 65534 pairs a new one is refused.
bool CTrafficTable::SetStyle(HROW row, int column, bool colour, int32_t value) {
  RowRecord* r = Live(row);
  // Styles exist only for the numeric range of columns starting at kNumericFirst.
  int index = column - kNumericFirst;
  if (!r || index < 0 || index >= kNumericCount) return false;
  // A copy of the current pair is changed and then looked up, so other rows sharing the old pair
  // are unaffected.
  CellStyle style = m_arrStyles[r->awStyle[index]];
  int32_t& field = colour ? style.colour : style.font;
  // An unchanged value still notifies the observer.
  if (field == value) {
    Touch(row, *r, column);
    return true;
  }
  field = value;
  const uint16_t id = StyleId(style);
  // When the table is full, the cell keeps its old style and false is returned.
  if (id == kNoStyle) return false;
  r->awStyle[index] = id;
  Touch(row, *r, column);
  return true;
}

// The few pairs in use are found by a scan; the map takes over when rules
// make many.
uint16_t CTrafficTable::StyleId(CellStyle style) {
  // The pair (-1, -1) is always id 0, the default style.
  if (style.colour == -1 && style.font == -1) return 0;
  // Colour goes in the high 32 bits and font in the low 32, so each pair has one key.
  const uint64_t key = (uint64_t{static_cast<uint32_t>(style.colour)} << 32) | static_cast<uint32_t>(style.font);
  if (m_arrStyles.size() <= kStyleScanLimit) {
    for (std::size_t i = 1; i < m_arrStyles.size(); ++i) {
      if (m_arrStyles[i].colour == style.colour && m_arrStyles[i].font == style.font) return static_cast<uint16_t>(i);
    }
  } else if (auto it = m_mapStyleIds.find(key); it != m_mapStyleIds.end()) {
    return it->second;
  }
  if (m_arrStyles.size() >= kNoStyle) return kNoStyle;
  const auto id = static_cast<uint16_t>(m_arrStyles.size());
  m_arrStyles.push_back(style);
  // Every new pair also goes into the map, even while scanning suffices, so the map is complete
  // when it takes over.
  m_mapStyleIds.emplace(key, id);
  return id;
}

bool CTrafficTable::SetCellTextColour(HROW row, int column, int32_t colour) { return SetStyle(row, column, true, colour); }
bool CTrafficTable::SetCellFontIndex(HROW row, int column, int32_t fontIndex) { return SetStyle(row, column, false, fontIndex); }

const CTrafficTable::CellStyle& CTrafficTable::StyleOf(const RowRecord& r, int column) const {
  int index = column - kNumericFirst;
  // Columns without style slots read the default style.
  if (index < 0 || index >= kNumericCount) return m_arrStyles[0];
  return m_arrStyles[r.awStyle[index]];
}

int32_t CTrafficTable::CellTextColour(HROW row, int column) const {
  const RowRecord* r = Live(row);
  return r ? StyleOf(*r, column).colour : -1;
}

int32_t CTrafficTable::CellFontIndex(HROW row, int column) const {
  const RowRecord* r = Live(row);
  return r ? StyleOf(*r, column).font : -1;
}

int32_t CTrafficTable::AddFont(std::string_view fontName) {
  m_arrFonts.emplace_back(fontName);
  // A font's index is its position in the list; fonts are only ever appended.
  return static_cast<int32_t>(m_arrFonts.size() - 1);
}

HROW CTrafficTable::RowAt(std::size_t position) const {
  // Past the end there is no row, and kNoRow is returned.
  return position < m_order.size() ? m_order.At(position) : kNoRow;
}

std::optional<std::size_t> CTrafficTable::PositionOf(HROW row) const {
  // Dead handles give no position rather than a stale one.
  if (!Live(row)) return std::nullopt;
  return m_order.PositionOf(row);
}

CHTTPItem* CTrafficTable::ItemOf(HROW row) const {
  const RowRecord* r = Live(row);
  return r ? r->pItem : nullptr;
}

bool CTrafficTable::IsCentred(HROW row, int column) const {
  const RowRecord* r = Live(row);
  return r && column == COL_NUMBER && (r->wCells & kCentredBit);
}

std::string_view CTrafficTable::TextView(HROW row, const RowRecord& r, int column) const {
  if (column == COL_STATUS) {
    if (r.status == StatusCell::Response) return r.pItem->m_strStatus;
    // at() relies on the map holding an entry whenever status is Other or the source is Own, which
    // the write paths above keep.
    if (r.status == StatusCell::Other) return m_mapOwnText.at(OwnKey(row, column));
    return StatusLiteral(r.status);
  }
  switch (SourceOf(r, column)) {
    case SourceItem: return ItemField(*r.pItem, column);
    case SourceOwn: return m_mapOwnText.at(OwnKey(row, column));
    default: return {};
  }
}

std::optional<double> CTrafficTable::CellNumber(HROW row, int column) const {
  const RowRecord* r = Live(row);
  if (!r || !ValidColumn(column) || !(r->wCells & CellBit(column))) return std::nullopt;
  // A zero number or size reads as absent, so it shows empty and sorts with the empty cells.
  if (column == COL_NUMBER) return r->nNumber ? std::optional<double>(r->nNumber) : std::nullopt;
  if (IsSizeColumn(column)) {
    int64_t v = r->anSize[column - COL_REQUEST_HEADER_SIZE];
    return v ? std::optional<double>(static_cast<double>(v)) : std::nullopt;
  }
  // The time cell counts only while its shown bit is set.
  if (column == COL_TIME_TAKEN && (r->wCells & kTimeShownBit)) return r->dwTimeMs / 1000.0;
  return std::nullopt;
}

std::optional<std::string> CTrafficTable::CellText(HROW row, int column) const {
  std::string text;
  if (!CellTextInto(row, column, text)) return std::nullopt;
  return text;
}

bool CTrafficTable::CellTextInto(HROW row, int column, std::string& text) const {
  const RowRecord* r = Live(row);
  // Returns false for an unwritten cell, but true with empty text for a written cell that holds
  // nothing to show; the caller's buffer is reused.
  if (!r || !ValidColumn(column) || !(r->wCells & CellBit(column))) return false;
  if (kColumns[column].kind == CellKind::Text) {
    text.assign(TextView(row, *r, column));
    return true;
  }
  text.clear();
  if (column == COL_TIME_TAKEN) {
    if (r->wCells & kTimeShownBit) AppendMilliseconds(text, r->dwTimeMs);
    return true;
  }
  std::optional<double> v = CellNumber(row, column);
  // Sizes pass through double here, so they are exact only up to 2^53.
  if (v) AppendInteger(text, static_cast<int64_t>(*v));
  return true;
}

std::optional<int32_t> CTrafficTable::ReadNumberCell(HROW row) const {
  std::optional<double> v = CellNumber(row, COL_NUMBER);
  if (!v) return std::nullopt;
  return static_cast<int32_t>(*v);
}

void CTrafficTable::DropOwnTexts(HROW row, RowRecord& r) {
  // The five text columns that use source bits; status keeps its text under its own rule below.
  for (int c : {COL_USER, COL_PROGRAM, COL_URL, COL_TYPE, COL_PROTOCOL}) {
    if (SourceOf(r, c) == SourceOwn) m_mapOwnText.erase(OwnKey(row, c));
  }
  if (r.status == StatusCell::Other) m_mapOwnText.erase(OwnKey(row, COL_STATUS));
}

void CTrafficTable::RemoveRow(HROW row) {
  RowRecord* r = Live(row);
  if (!r) return;
  // The observer hears of the removal while the row is still in the order.
  if (m_pObserver) m_pObserver->RowAboutToBeRemoved(m_order.PositionOf(row));
  // The position is read again after the callback, since it may have changed.
  const std::size_t position = m_order.PositionOf(row);  // the observer may have placed rows
  // Removing a placed row shrinks the sorted region by one.
  if (position < m_nPlaced) --m_nPlaced;
  if (r->wCells & kDisplacedBit) m_arrDisplaced.erase(std::find(m_arrDisplaced.begin(), m_arrDisplaced.end(), row));
  DropOwnTexts(row, *r);
  *r = RowRecord{};
  m_arrFree.push_back(row);
  m_order.Erase(position);
  if (m_pObserver) m_pObserver->RowRemoved(position);
}

void CTrafficTable::RemoveAllRows() {
  // Frees the memory of the lists as well as their contents; sort and group settings stay.
  m_arrRows.clear();
  m_order.Clear();
  m_arrFree.clear();
  m_arrFree.shrink_to_fit();
  m_arrDisplaced.clear();
  m_arrDisplaced.shrink_to_fit();
  m_mapOwnText.clear();
  m_nPlaced = 0;
  if (m_pObserver) m_pObserver->RowsCleared();
}

std::string_view CTrafficTable::GroupKey(HROW row) const {
  const RowRecord* r = Live(row);
  if (!r || m_nGroupColumn < 0) return {};
  std::string_view text = TextView(row, *r, m_nGroupColumn);
  // Grouping by host uses only the host part of the URL cell's text.
  return m_bGroupByHost ? SplitUrl(text).host.In(text) : text;
}

namespace {
int Sign(int c) { return (c > 0) - (c < 0); }
int CompareNumbers(std::optional<double> a, std::optional<double> b) {
  const double inf = std::numeric_limits<double>::infinity();
  // A missing value is treated as minus infinity, so empty cells sort before any number.
  const double x = a.value_or(-inf), y = b.value_or(-inf);  // empty cells first
  return (x > y) - (x < y);
}
}  // namespace

int CTrafficTable::Compare(HROW a, HROW b) const {
  if (m_nGroupColumn >= 0) {
    // Groups always go in ascending key order; m_bAscending orders only within a group.
    if (int c = Sign(GroupKey(a).compare(GroupKey(b)))) return c;
  }
  if (m_nSortColumn < 0) {  // grouped alone: arrival order inside the groups, as SortAll
    // Compared by row number, so rows in a group keep arrival order.
    const int32_t x = m_arrRows[a].nNumber, y = m_arrRows[b].nNumber;
    return (x > y) - (x < y);
  }
  int c = kColumns[m_nSortColumn].kind == CellKind::Text
              ? Sign(TextView(a, m_arrRows[a], m_nSortColumn).compare(TextView(b, m_arrRows[b], m_nSortColumn)))
              : CompareNumbers(CellNumber(a, m_nSortColumn), CellNumber(b, m_nSortColumn));
  return m_bAscending ? c : -c;
}

// Binary search among the first count positions, leaving out position skip
// (none when skip >= count): the first place whose row sorts after row
// (upper) or not before it (lower), counted without skip.
std::size_t CTrafficTable::Bound(HROW row, std::size_t count, std::size_t skip, bool upper) const {
  // When skip is inside the range the search covers one position fewer. With count 5 and skip 2,
  // indices 0..3 map to positions 0, 1, 3 and 4.
  std::size_t low = 0, high = count - (skip < count ? 1 : 0);
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    const int c = Compare(row, m_order.At(mid < skip ? mid : mid + 1));
    if (upper ? c < 0 : c <= 0) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return low;
}

// Where a stable sort puts row among sorted rows: among those of equal key,
// after the ones that were before it (before: how many of the count rows
// preceded it in the display order).
std::size_t CTrafficTable::StablePlace(HROW row, std::size_t count, std::size_t skip, std::size_t before) const {
  // Clamps the old place into the run of equal keys. If equals span [3, 6), a row that was at 4
  // stays at 4, and one that was at 8 goes to 6.
  return std::clamp(before, Bound(row, count, skip, false), Bound(row, count, skip, true));
}

// In order with the nearest placed rows on each side that are not displaced.
bool CTrafficTable::InOrder(HROW row, std::size_t position) const {
  const auto displaced = [this](HROW other) { return (m_arrRows[other].wCells & kDisplacedBit) != 0; };
  // Walks left past displaced rows to the nearest settled neighbour; one comparison on each side
  // is enough while the settled rows are sorted.
  for (std::size_t q = position; q > 0;) {
    const HROW previous = m_order.At(--q);
    if (displaced(previous)) continue;
    if (Compare(previous, row) > 0) return false;
    break;
  }
  // Only the placed region counts; tail rows have no order yet.
  for (std::size_t q = position + 1; q < m_nPlaced; ++q) {
    const HROW next = m_order.At(q);
    if (displaced(next)) continue;
    return Compare(row, next) <= 0;
  }
  return true;
}

void CTrafficTable::MoveRow(std::size_t from, std::size_t to) {
  if (m_pObserver) m_pObserver->RowAboutToMove(from, to);
  m_order.Move(from, to);
  if (m_pObserver) m_pObserver->RowMoved(from, to);
}

// A write that takes a placed row's key out of order moves that row alone,
// unless moves wait for PlaceAllRows. Rows stay sorted only while no row is
// displaced, so once one is, the others wait too.
void CTrafficTable::Reposition(HROW row, int column) {
  // A write to any other column cannot change the row's order.
  if (column != m_nSortColumn && column != m_nGroupColumn) return;
  RowRecord& r = m_arrRows[row];
  const std::size_t p = m_order.PositionOf(row);
  // Tail rows, rows already waiting, and rows still in order stay where they are.
  if (p >= m_nPlaced || (r.wCells & kDisplacedBit) || InOrder(row, p)) return;
  // With a row already displaced, the others are no longer known to be sorted, so binary search
  // cannot be used and this row waits too.
  if (!m_arrDisplaced.empty() || (m_pObserver && m_pObserver->DefersMoves())) {
    r.wCells |= kDisplacedBit;
    m_arrDisplaced.push_back(row);
    return;
  }
  // Example: placed keys 1, 3, 5, 7, and the row at 1 changes to 6. Without it the keys are 1, 5,
  // 7, so both bounds are 2, and the row moves from 1 to 2, giving 1, 5, 6, 7.
  MoveRow(p, StablePlace(row, m_nPlaced, p, p));
}

void CTrafficTable::ClearDisplaced() {
  for (HROW row : m_arrDisplaced) m_arrRows[row].wCells &= static_cast<uint16_t>(~kDisplacedBit);
  m_arrDisplaced.clear();
}

// The displaced rows leave the order, so the placed rows that stay are
// sorted; then every waiting row is inserted where a stable sort of the whole
// display order would put it. Rows going to one place go in together, from
// the last place to the first, so earlier places stay valid.
void CTrafficTable::PlacePending() {
  struct Waiting {
    std::size_t place;
    std::size_t before;  // rows that stay and were before it
    std::size_t from;    // its position when placing began
    HROW row;
    bool tail;
  };
  std::vector<std::size_t> displaced;
  displaced.reserve(m_arrDisplaced.size());
  // Positions are taken before ClearDisplaced and sorted, so the erasing below can go from the
  // back.
  for (HROW row : m_arrDisplaced) displaced.push_back(m_order.PositionOf(row));
  std::sort(displaced.begin(), displaced.end());
  ClearDisplaced();
  std::vector<Waiting> waiting;
  waiting.reserve(displaced.size() + m_order.size() - m_nPlaced);
  for (std::size_t i = 0; i < displaced.size(); ++i) {
    // before counts the staying rows ahead of it: its position minus the displaced rows ahead of
    // it.
    waiting.push_back({0, displaced[i] - i, displaced[i], m_order.At(displaced[i]), false});
  }
  // Tail rows wait too; their before is clamped by StablePlace to at most the placed count.
  for (std::size_t p = m_nPlaced; p < m_order.size(); ++p) waiting.push_back({0, p - displaced.size(), p, m_order.At(p), true});
  for (auto it = displaced.rbegin(); it != displaced.rend(); ++it) m_order.Erase(*it);
  m_nPlaced -= displaced.size();
  // With skip equal to count nothing is skipped: places are found among the staying sorted rows
  // only.
  for (Waiting& w : waiting) w.place = StablePlace(w.row, m_nPlaced, m_nPlaced, w.before);
  std::sort(waiting.begin(), waiting.end(), [this](const Waiting& a, const Waiting& b) {
    if (a.place != b.place) return a.place < b.place;
    const int c = Compare(a.row, b.row);
    // Rows bound for one place go in key order, then in their earlier order, as a stable sort
    // would leave them.
    return c != 0 ? c < 0 : a.from < b.from;
  });
  // Inserts are reported group by group only when no rows were displaced; otherwise the caller
  // reports one full reorder.
  const bool tell = displaced.empty() && m_pObserver;
  for (std::size_t end = waiting.size(); end > 0;) {
    std::size_t first = end - 1;
    while (first > 0 && waiting[first - 1].place == waiting[end - 1].place) --first;
    const std::size_t place = waiting[first].place, last = place + (end - first) - 1;
    if (tell) m_pObserver->RowsAboutToBePlaced(place, last);
    for (std::size_t i = first; i < end; ++i) {
      const HROW row = waiting[i].row;
      // A tail row leaves its old tail position before its insert. The groups go from the last
      // place back, so places already computed stay valid.
      if (waiting[i].tail) m_order.Erase(m_order.PositionOf(row));
      m_order.Insert(place + (i - first), row);
      ++m_nPlaced;
    }
    if (tell) m_pObserver->RowsPlaced(place, last);
    end = first;
  }
}

void CTrafficTable::PlaceAllRows() {
  const std::size_t waiting = RowCount() - m_nPlaced + m_arrDisplaced.size();
  if (waiting == 0) return;
  // When the table is not ordered, every row just counts as placed where it stands.
  if (!IsOrdered()) {
    ClearDisplaced();
    m_nPlaced = RowCount();
    return;
  }
  // Inserting costs a binary search and a chunk's move per row; sorting
  // everything wins once the waiting rows are a good part of the rows.
  if (waiting > kPlaceOneByOne && waiting > RowCount() / 16) {
    SortAll();
    if (m_pObserver) m_pObserver->RowsReordered();
    return;
  }
  // Only when nothing was displaced does PlacePending report its inserts itself.
  const bool told = m_arrDisplaced.empty();
  PlacePending();
  if (!told && m_pObserver) m_pObserver->RowsReordered();
}

std::vector<uint32_t> CTrafficTable::GroupStarts() const {
  std::vector<uint32_t> starts;
  // Only placed rows are grouped, so tail rows start no group.
  if (m_nGroupColumn < 0 || m_nPlaced == 0) return starts;
  starts.push_back(0);
  const std::vector<HROW> rows = m_order.Rows();  // a look-up per row would search the chunks
  std::string_view previous = GroupKey(rows[0]);
  for (std::size_t p = 1; p < m_nPlaced; ++p) {
    std::string_view key = GroupKey(rows[p]);
    if (key != previous) starts.push_back(static_cast<uint32_t>(p));
    previous = key;
  }
  return starts;
}

// Each row's keys are read once into a contiguous array and the array is
// sorted: comparing through the row records and items costs a cache miss per
// look and made a million rows take seconds.
namespace {
struct SortKey {
  std::string_view group;
  std::string_view text;
  double number;
  HROW row;
};

template <typename Key>
void SortOrderByKeys(std::vector<HROW>& order, bool ascending, Key keyOf) {
  using Value = decltype(keyOf(HROW{}));
  std::vector<std::pair<Value, HROW>> keyed;
  keyed.reserve(order.size());
  for (HROW row : order) keyed.emplace_back(keyOf(row), row);
  if (ascending) {
    // The stable sort keeps rows with equal keys in their display order; descending swaps the
    // operands rather than reversing, so that stays true.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  } else {
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return b.first < a.first; });
  }
  for (std::size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].second;
}
}  // namespace

// Ungrouped, a pair of one key and the row keeps the array small.
void CTrafficTable::SortUngrouped(std::vector<HROW>& order) {
  if (kColumns[m_nSortColumn].kind == CellKind::Text) {
    // The keys view item fields and stored texts, which nothing changes during the sort.
    SortOrderByKeys(order, m_bAscending, [&](HROW row) { return TextView(row, m_arrRows[row], m_nSortColumn); });
  } else {
    SortOrderByKeys(order, m_bAscending, [&](HROW row) {
      return CellNumber(row, m_nSortColumn).value_or(-std::numeric_limits<double>::infinity());
    });
  }
}

void CTrafficTable::SortAll() {
  // After a full sort every row is placed and none is displaced.
  ClearDisplaced();
  std::vector<HROW> order = m_order.Rows();
  m_nPlaced = order.size();
  if (m_nGroupColumn < 0 && m_nSortColumn >= 0) {
    SortUngrouped(order);
    m_order.Assign(order);
    return;
  }
  std::vector<SortKey> keyed;
  keyed.reserve(order.size());
  const bool text = m_nSortColumn >= 0 && kColumns[m_nSortColumn].kind == CellKind::Text;
  const double none = -std::numeric_limits<double>::infinity();  // empty cells first
  for (HROW row : order) {
    SortKey k{GroupKey(row), {}, none, row};
    if (text) k.text = TextView(row, m_arrRows[row], m_nSortColumn);
    else if (m_nSortColumn >= 0) k.number = CellNumber(row, m_nSortColumn).value_or(none);
    else k.number = m_arrRows[row].nNumber;  // no sort: arrival order inside the groups
    keyed.push_back(k);
  }
  // Without a sort column the order is always ascending, by row number.
  const int direction = m_bAscending || m_nSortColumn < 0 ? 1 : -1;
  std::stable_sort(keyed.begin(), keyed.end(), [direction](const SortKey& a, const SortKey& b) {
    if (int c = a.group.compare(b.group)) return c < 0;
    int c = a.text.compare(b.text);
    if (c == 0) c = (a.number > b.number) - (a.number < b.number);
    return direction * c < 0;
  });
  for (std::size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].row;
  m_order.Assign(order);
}

void CTrafficTable::SortBy(int column, bool ascending) {
  // An invalid column leaves the current sort as it was.
  if (!ValidColumn(column)) return;
  m_nSortColumn = column;
  m_bAscending = ascending;
  SortAll();
  if (m_pObserver) m_pObserver->RowsReordered();
}

void CTrafficTable::GroupBy(int column, bool byHost) {
  const bool groupable = ValidColumn(column) && kColumns[column].groupable;
  // A column that is invalid or not groupable turns grouping off; by-host grouping applies only to
  // the URL column.
  m_nGroupColumn = groupable ? column : -1;
  m_bGroupByHost = groupable && byHost && column == COL_URL;
  SortAll();
  if (m_pObserver) m_pObserver->RowsReordered();
}

std::size_t CTrafficTable::MemoryBytes() const {
  // Counts the row array, the order and the two handle lists; the stored texts and the style table
  // are not included.
  return m_arrRows.CapacityBytes() + m_order.CapacityBytes() + (m_arrFree.capacity() + m_arrDisplaced.capacity()) * sizeof(HROW);
}

}  // namespace wirelens
