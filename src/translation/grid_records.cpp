// Grid records. What is particular here is written by hand: the grid's counts with its extra
// row and column, the cell count of rows written by older hosts, and the cell value whose
// form the cell's descriptor decides.
#include "translation/descriptions.h"
#include "translation/engine.h"
#include "support/heap.h"

namespace tgz::translation {
namespace {

using RT = RecordType;

constexpr uint16_t kGridObjectSize = 72;

// Inputs of a grid: its context, extended to the current GridObjectRecord size, or null.
struct GridInputs {
  const unsigned char* context;
};

// Inputs of a row: the grid's context, its adjusted column count and the row's index.
struct RowInputs {
  const unsigned char* context;
  uint16_t columns;
  uint16_t index;
};

// ---- GridRecord: counts and rows. --------------------------------------------------------

// While the extras-counted flag is zero the host's counts leave out the extra row (the last
// pointer of the row array) and the extra column (one more cell in every row); the Unicode
// grid states the counts with the extras included. A count of 65535 has no room for its
// extra in the 16-bit field: wrapping to 0 would silently lose every row or cell, so such a
// grid fails to translate.
bool TranslateGridRows(RecordFrame& f, const FieldRule&) {
  uint16_t rows = Load16(f.host, 0x06);
  uint16_t columns = Load16(f.host, 0x08);
  const uint32_t extrasCounted = f.declared >= 46 ? Load32(f.host, 0x2a) : 0;
  if (extrasCounted == 0) {
    if (Load32(f.host, 0x16) != 0) {
      if (columns == 0xffff) return false;
      ++columns;
    }
    if (Load32(f.host, 0x1a) != 0) {
      if (rows == 0xffff) return false;
      ++rows;
    }
  }
  Store16(f.unicode, 0x06, rows);  // stated before the rows, so destruction walks them all
  Store16(f.unicode, 0x08, columns);
  auto* const* hostRows = static_cast<const void* const*>(LoadPointer(f.host, 0x0a));
  if (rows == 0 || !hostRows) return true;
  void** array = AllocatePointerArray(rows);
  if (!array) return false;
  StorePointer(f.unicode, 0x0a, array);
  const auto* grid = static_cast<const GridInputs*>(f.inputs);
  for (uint16_t i = 0; i < rows; ++i) {
    const RowInputs row{grid ? grid->context : nullptr, columns, i};
    array[i] = TranslateRecord(f.run, RT::GridRowRecord, hostRows[i], &row);
    if (!array[i]) return false;  // a null row fails the grid
  }
  return true;
}

void DestroyGridRows(unsigned char* u, const FieldRule&) {
  DestroyPointerArray(RT::GridRowRecord, static_cast<void**>(LoadPointer(u, 0x0a)), Load16(u, 0x06));
  StorePointer(u, 0x0a, nullptr);
}

// ---- GridRowRecord: cells. ---------------------------------------------------------------

// Rows older than 24 bytes carry no cell count. In such a grid every row before the last of
// the context's second group array (g, at 0x0c) holds one cell per column, and the rest t
// cells per column, t being the count of the context's value array (0x16). Without a
// context g and t are 0: no cells.
uint32_t DerivedCellCount(const RowInputs* in) {
  if (!in) return 0;
  const int32_t g = in->context ? Load16(in->context, 0x0c) : 0;
  const uint32_t t = in->context ? Load16(in->context, 0x16) : 0;
  return static_cast<int32_t>(in->index) < g - 1 ? in->columns : t * in->columns;
}

bool TranslateRowCells(RecordFrame& f, const FieldRule&) {
  const uint32_t count = f.declared >= 24 ? Load32(f.host, 0x14) : DerivedCellCount(static_cast<const RowInputs*>(f.inputs));
  Store32(f.unicode, 0x14, count);
  auto* const* cells = static_cast<const void* const*>(LoadPointer(f.host, 0x08));
  if (count == 0 || !cells) return true;
  void** array = AllocatePointerArray(count);
  if (!array) return false;
  StorePointer(f.unicode, 0x08, array);
  for (uint32_t i = 0; i < count; ++i) {  // 32-bit index: every count translates
    if (!cells[i]) continue;              // a null cell stays null
    array[i] = TranslateRecord(f.run, RT::GridCellRecord, cells[i]);
    if (!array[i]) return false;
  }
  return true;
}

void DestroyRowCells(unsigned char* u, const FieldRule&) {
  DestroyPointerArray(RT::GridCellRecord, static_cast<void**>(LoadPointer(u, 0x08)), Load32(u, 0x14));
  StorePointer(u, 0x08, nullptr);
}

// ---- GridCellRecord: the value. ------------------------------------------------------------

enum class CellValueForm { Zero, Copied, String };

// Decided by the translated descriptor, so that translation and destruction agree: a string
// for a value object whose value type is 10 or 11 and for a text object; the plain value
// for any other value object; zero without a descriptor or for other kinds.
CellValueForm FormOf(const unsigned char* unicodeCell) {
  const auto* descriptor = static_cast<const unsigned char*>(LoadPointer(unicodeCell, 0x0e));
  if (!descriptor) return CellValueForm::Zero;
  const uint16_t kind = Load16(descriptor, 0x16);
  if (kind == 2) return CellValueForm::String;
  if (kind != 0) return CellValueForm::Zero;
  const auto* valueObject = static_cast<const unsigned char*>(LoadPointer(descriptor, 0x18));
  const auto* tagged = valueObject ? static_cast<const unsigned char*>(LoadPointer(valueObject, 0x0e)) : nullptr;
  if (!tagged) return CellValueForm::Copied;
  const uint16_t valueType = Load16(tagged, 0x10);
  return valueType == 10 || valueType == 11 ? CellValueForm::String : CellValueForm::Copied;
}

bool TranslateCellValue(RecordFrame& f, const FieldRule&) {
  switch (FormOf(f.unicode)) {
    case CellValueForm::Zero:
      return true;
    case CellValueForm::Copied:
      Store32(f.unicode, 0x12, Load32(f.host, 0x12));
      return true;
    case CellValueForm::String: {
      const auto* text = static_cast<const char*>(LoadPointer(f.host, 0x12));
      if (!text) return true;
      wchar_t* wide = WidenString(f.run, text);
      if (!wide) return false;
      StorePointer(f.unicode, 0x12, wide);
      return true;
    }
  }
  return false;
}

void DestroyCellValue(unsigned char* u, const FieldRule&) {
  if (FormOf(u) != CellValueForm::String) return;  // a copied value is no block
  HeapRelease(LoadPointer(u, 0x12));
  StorePointer(u, 0x12, nullptr);
}

// ---- Descriptions. ------------------------------------------------------------------------

constexpr FieldRule kGrid[] = {
    Copy32(0x02),
    CountWrittenByArray(0x06, 2),  // row count, adjusted by the rows' step
    CountWrittenByArray(0x08, 2),  // column count, likewise
    Custom(0x0a, 4, {TranslateGridRows, DestroyGridRows}),  // row array over the adjusted count
    Copy16(0x0e),  // count of the list array
    Array(0x10, 0x0e, RT::GridObjectListRecord),
    Copy16(0x14),
    Copy32(0x16),  // extra-column flag
    Copy32(0x1a),  // extra-row flag
    Copy16(0x1e),  // count of the first number array
    Copy16(0x20),  // count of the second number array
    NumberArray(0x22, 0x1e, 2),
    NumberArray(0x26, 0x20, 2),
    CopySince(0x2a, 4, 46),  // extras-counted flag
};
constexpr RecordDescription kGridD = Describe("GridRecord", 46, 46, 46, kNoHostLink, kGrid);
static_assert(LayoutHolds(kGridD));

constexpr FieldRule kGridObjectList[] = {
    Copy32(0x02),
    Copy16(0x06),  // count of the object array
    Array(0x08, 0x06, RT::ObjectRecord, kNullElementKept),
};
constexpr RecordDescription kGridObjectListD = Describe("GridObjectListRecord", 12, 12, 12, kNoHostLink, kGridObjectList);
static_assert(LayoutHolds(kGridObjectListD));

constexpr FieldRule kGridRow[] = {
    Copy32(0x02),
    Copy16(0x06),
    Custom(0x08, 4, {TranslateRowCells, DestroyRowCells}),  // cell array over the cell count
    Copy32(0x0c),
    Copy16(0x10),
    CopySince(0x12, 2, 20),
    CountWrittenByArray(0x14, 4),  // cell count: the host's, or derived for older rows
};
constexpr RecordDescription kGridRowD = Describe("GridRowRecord", 24, 24, 24, kNoHostLink, kGridRow);
static_assert(LayoutHolds(kGridRowD));

constexpr FieldRule kGridCell[] = {
    Copy32(0x02),
    Copy16(0x06),
    Copy16(0x08),
    Copy16(0x0a),
    Copy16(0x0c),
    Nested(0x0e, RT::ObjectRecord),  // the descriptor, before the value it describes
    Custom(0x12, 4, {TranslateCellValue, DestroyCellValue}),
    Widen16To32(0x16, 0x06, 26, true),
    Copy32(0x1a),
    Copy16(0x1e),
    CopySince(0x20, 2, 34),
};
constexpr RecordDescription kGridCellD = Describe("GridCellRecord", 34, 34, 34, kNoHostLink, kGridCell);
static_assert(LayoutHolds(kGridCellD));

// Begins with the layout of ValueSlotRecord and owns what it owns.
constexpr FieldRule kGridGroup[] = {
    Copy32(0x02),
    Nested(0x06, RT::TaggedValueRecord),
    Copy16(0x0a),
    Copy16(0x0c),
    Copy16(0x0e),
    Copy32(0x10),
    NotCarried(0x14, 8),
};
constexpr RecordDescription kGridGroupD = Describe("GridGroupRecord", 28, 28, 28, kNoHostLink, kGridGroup);
static_assert(LayoutHolds(kGridGroupD));

// The context read from a zero-extended copy when the host's record is older.
template <class Body>
void* WithExtendedContext(const void* context, Body body) {
  const auto* c = static_cast<const unsigned char*>(context);
  if (c && Load16(c, 0) < kGridObjectSize) {
    unsigned char copy[kGridObjectSize];
    ExtendShortRecord(DescriptionOf(RT::GridObjectRecord), c, Load16(c, 0), copy);
    return body(copy);
  }
  return body(c);
}

}  // namespace

namespace descriptions {
const RecordDescription GridRecord = kGridD;
const RecordDescription GridObjectListRecord = kGridObjectListD;
const RecordDescription GridRowRecord = kGridRowD;
const RecordDescription GridCellRecord = kGridCellD;
const RecordDescription GridGroupRecord = kGridGroupD;
}  // namespace descriptions

void* TranslateGrid(const void* grid, const void* context, const Settings& settings) {
  return WithExtendedContext(context, [&](const unsigned char* extended) {
    TranslationRun run{settings};
    const GridInputs inputs{extended};
    return TranslateRecord(run, RT::GridRecord, grid, &inputs);
  });
}

void* TranslateGridRow(const void* row, const void* context, uint16_t columns, uint16_t index, const Settings& settings) {
  return WithExtendedContext(context, [&](const unsigned char* extended) {
    TranslationRun run{settings};
    const RowInputs inputs{extended, columns, index};
    return TranslateRecord(run, RT::GridRowRecord, row, &inputs);
  });
}

}  // namespace tgz::translation
