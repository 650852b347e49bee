// The row store behind the traffic grid: twelve columns, rows bound to items,
// per-cell text colour and font index. Plain C++; the Qt model reads it.
//
// Rows are thin: the User, Program, Full URL and Type cells show the bound
// item's field (they are written only with it), the Status cell is a small
// code, numbers are stored as numbers and formatted when asked for. A text
// that is not the item's field is kept aside, so any write still reads back.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "capture/CHTTPItem.h"
#include "capture/ChunkedArray.h"
#include "capture/RowOrder.h"

namespace wirelens {

enum GridColumn : int {
  COL_NUMBER = 0,
  COL_USER,
  COL_PROGRAM,
  COL_URL,
  COL_TYPE,
  COL_STATUS,
  COL_REQUEST_HEADER_SIZE,
  COL_REQUEST_CONTENT_SIZE,
  COL_RESPONSE_HEADER_SIZE,
  COL_RESPONSE_CONTENT_SIZE,
  COL_TIME_TAKEN,
  COL_PROTOCOL,  // added after layouts were first saved: a new column goes last
  GRID_COLUMN_COUNT
};

// What the Status cell shows: nothing, "Pending...", the item's m_strStatus,
// "Failed", or a text of its own.
enum class StatusCell : uint8_t { Empty, Pending, Response, Failed, Other };

inline constexpr std::string_view kPendingText = "Pending...";
inline constexpr std::string_view kFailedText = "Failed";

enum class CellKind : uint8_t { Text, Integer, Real };

struct GridColumnInfo {
  const char* caption;
  int width;
  bool centred;
  bool groupable;
  CellKind kind;
  bool hiddenByDefault = false;  // the grid shows it when the user asks
};
const GridColumnInfo& ColumnInfo(int column);
// Column index by caption, or -1.
int ColumnByCaption(std::string_view caption);

// Observer for views: coalescing is the view's business.
class ITableObserver {
 public:
  virtual ~ITableObserver() = default;
  virtual void RowsAppended(std::size_t firstPosition, std::size_t lastPosition) = 0;
  virtual void CellChanged(std::size_t position, int column) = 0;
  virtual void RowAboutToBeRemoved(std::size_t /*position*/) {}
  virtual void RowRemoved(std::size_t position) = 0;
  virtual void RowsCleared() = 0;
  virtual void RowsReordered() {}
  // One placed row moves from one position to another (to: its position
  // after the move) because its key changed.
  virtual void RowAboutToMove(std::size_t /*from*/, std::size_t /*to*/) {}
  virtual void RowMoved(std::size_t /*from*/, std::size_t /*to*/) {}
  // Rows of the tail take positions first..last among the placed rows.
  virtual void RowsAboutToBePlaced(std::size_t /*first*/, std::size_t /*last*/) {}
  virtual void RowsPlaced(std::size_t /*first*/, std::size_t /*last*/) {}
  // True: a placed row whose key changes stays where it is until
  // PlaceAllRows (a view that gets many moves at once as one change).
  virtual bool DefersMoves() const { return false; }
};

class CTrafficTable {
 public:
  // Adds an empty row (no cell yet) bound to item; returns its handle.
  HROW AddRow(CHTTPItem* item);

  // Cell writes; each returns whether the cell exists (the row exists and the
  // column holds that kind of cell). Text: empty text leaves the cell empty.
  // Integer: 0 leaves it empty. Real: exactly 0.0 leaves it empty; the value
  // is kept to the millisecond (the grid shows 3 fraction digits), within
  // 0..4294967.295, which spans any tick difference.
  bool WriteText(int column, HROW row, std::string_view text);
  bool WriteInteger(int column, HROW row, int64_t value, bool centred);
  bool WriteReal(int column, HROW row, double value);
  bool WriteStatus(HROW row, StatusCell status);

  // Styles of the five numeric cells ("Request Header Size" to "Time Taken
  // (sec)"); styling a cell that was never written creates it, empty, as the
  // grid's get-cell does. Other columns are never styled and return false.
  bool SetCellTextColour(HROW row, int column, int32_t colour);  // -1: none
  bool SetCellFontIndex(HROW row, int column, int32_t fontIndex);  // -1: default
  int32_t CellTextColour(HROW row, int column) const;
  int32_t CellFontIndex(HROW row, int column) const;
  int32_t AddFont(std::string_view fontName);  // index in the font list
  const std::vector<std::string>& Fonts() const { return m_arrFonts; }

  std::size_t RowCount() const { return m_order.size(); }
  HROW RowAt(std::size_t position) const;  // in display order; kNoRow outside
  std::optional<std::size_t> PositionOf(HROW row) const;
  CHTTPItem* ItemOf(HROW row) const;
  bool IsCentred(HROW row, int column) const;
  // The cell as the grid shows it ("" for an empty cell), none when there is
  // no such row, column or cell.
  std::optional<std::string> CellText(HROW row, int column) const;
  // The same into text, whose buffer is reused: a scan over every cell
  // (Find) allocates nothing. False when there is no such cell.
  bool CellTextInto(HROW row, int column, std::string& text) const;
  // The value of a number cell; none when the cell is empty or missing.
  std::optional<double> CellNumber(HROW row, int column) const;
  std::optional<int32_t> ReadNumberCell(HROW row) const;  // the "#" cell

  // Later positions move up by one. The handle may be given to a later row.
  void RemoveRow(HROW row);
  void RemoveAllRows();
  // Stable sort of the display order by a column (numbers by value, empty
  // first; texts by their bytes); rows stay bound to items. The order is then
  // kept: rows added later wait in a tail at the end, in arrival order, until
  // PlaceAllRows puts them in their places; a write that takes a placed row's
  // key out of order moves that row alone, or, when the observer defers
  // moves, leaves it displaced until PlaceAllRows. Placing gives the order a
  // stable sort of the whole display order would give.
  void SortBy(int column, bool ascending);
  // Groups rows by a text column's value (byHost: the host part of the Full
  // URL), groups in ascending order of that value, the sort inside each group;
  // column -1 ungroups. Re-sorts the whole order once.
  void GroupBy(int column, bool byHost);
  int SortColumn() const { return m_nSortColumn; }
  bool SortAscending() const { return m_bAscending; }
  int GroupColumn() const { return m_nGroupColumn; }
  bool GroupsByHost() const { return m_bGroupByHost; }
  bool IsOrdered() const { return m_nSortColumn >= 0 || m_nGroupColumn >= 0; }
  std::string_view GroupKey(HROW row) const;

  // Rows before this position are in place (but for displaced ones); the rest
  // is the tail of new rows.
  std::size_t PlacedCount() const { return m_nPlaced; }
  bool HasDisplacedRows() const { return !m_arrDisplaced.empty(); }
  // A view signals a tail this short run by run; a longer one costs it less
  // as one change of the layout.
  static constexpr std::size_t kPlaceOneByOne = 8;
  // Places the tail and the displaced rows: each found by binary search and
  // inserted, tail rows that go to one place told as one run (when no row is
  // displaced; else the observer hears RowsReordered at the end). When they
  // are a large part of the rows, one sort of everything is cheaper.
  void PlaceAllRows();
  // Display positions where each group starts, among the placed rows.
  std::vector<uint32_t> GroupStarts() const;

  void SetObserver(ITableObserver* observer) { m_pObserver = observer; }

  // Bookkeeping per row beyond the item: the row record and its indexes.
  static constexpr std::size_t BytesPerRow();
  std::size_t MemoryBytes() const;

 private:
  static constexpr int kNumericFirst = COL_REQUEST_HEADER_SIZE;
  static constexpr int kNumericCount = 5;
  static constexpr uint16_t kCentredBit = 1u << GRID_COLUMN_COUNT;  // the "#" cell is centred
  static constexpr uint16_t kTimeShownBit = 1u << (GRID_COLUMN_COUNT + 1);
  static constexpr uint16_t kDisplacedBit = 1u << (GRID_COLUMN_COUNT + 2);  // waits for PlaceAllRows

  struct RowRecord {
    CHTTPItem* pItem = nullptr;  // null: free slot
    int64_t anSize[4] = {};
    int32_t nNumber = 0;
    uint32_t dwTimeMs = 0;
    uint16_t awStyle[kNumericCount] = {};  // index in m_arrStyles; 0 plain
    uint16_t wCells = 0;                   // bit per column: the cell exists; flags above
    uint16_t wTextSources = 0;             // 2 bits per text column (TextSlot), TextSource
    StatusCell status = StatusCell::Empty;
  };
  enum TextSource : uint8_t { SourceEmpty = 0, SourceItem = 1, SourceOwn = 2 };
  struct CellStyle {
    int32_t colour;
    int32_t font;
  };

  RowRecord* Live(HROW row);
  const RowRecord* Live(HROW row) const;
  void Touch(HROW row, RowRecord& r, int column);
  static std::string_view ItemField(const CHTTPItem& item, int column);
  static int TextSlot(int column) { return column == COL_PROTOCOL ? COL_STATUS - COL_USER : column - COL_USER; }
  TextSource SourceOf(const RowRecord& r, int column) const;
  void SetSource(HROW row, RowRecord& r, int column, TextSource source, std::string_view ownText);
  std::string_view TextView(HROW row, const RowRecord& r, int column) const;
  bool SetStyle(HROW row, int column, bool colour, int32_t value);
  static constexpr uint16_t kNoStyle = UINT16_MAX;  // the table is full
  static constexpr std::size_t kStyleScanLimit = 16;
  uint16_t StyleId(CellStyle style);
  const CellStyle& StyleOf(const RowRecord& r, int column) const;
  void DropOwnTexts(HROW row, RowRecord& r);
  int Compare(HROW a, HROW b) const;  // under the current order: <0, 0, >0
  std::size_t Bound(HROW row, std::size_t count, std::size_t skip, bool upper) const;
  std::size_t StablePlace(HROW row, std::size_t count, std::size_t skip, std::size_t before) const;
  bool InOrder(HROW row, std::size_t position) const;
  void Reposition(HROW row, int column);
  void MoveRow(std::size_t from, std::size_t to);
  void PlacePending();
  void ClearDisplaced();
  void SortAll();
  void SortUngrouped(std::vector<HROW>& order);
  static uint64_t OwnKey(HROW row, int column) { return (uint64_t{row} << 4) | static_cast<uint64_t>(column); }

  CChunkedArray<RowRecord> m_arrRows;        // by handle
  CRowOrder m_order;                         // display order
  std::vector<HROW> m_arrFree;               // handles of removed rows
  std::vector<HROW> m_arrDisplaced;          // placed rows out of order
  std::unordered_map<uint64_t, std::string> m_mapOwnText;
  std::vector<CellStyle> m_arrStyles{CellStyle{-1, -1}};
  std::unordered_map<uint64_t, uint16_t> m_mapStyleIds;
  std::vector<std::string> m_arrFonts;
  ITableObserver* m_pObserver = nullptr;
  std::size_t m_nPlaced = 0;
  int m_nSortColumn = -1;
  bool m_bAscending = true;
  int m_nGroupColumn = -1;
  bool m_bGroupByHost = false;

 public:
  static constexpr std::size_t kRowRecordSize = sizeof(RowRecord);
};

constexpr std::size_t CTrafficTable::BytesPerRow() {
  return sizeof(RowRecord) + sizeof(uint32_t) /* place in the order */ + sizeof(HROW) /* display order */;
}

}  // namespace wirelens
