// Grids: the extra row and column, rows of older hosts and their derived cell counts, cell
// values decided by their descriptors, object lists and group records.
#include "translation_test_support.h"

namespace tgztest {
namespace {

using tgz::translation::TranslateGrid;
using tgz::translation::TranslateGridRow;

class GridRecordTest : public TranslationTest {
 protected:
  // A context whose second group array counts `g` and whose value array counts `t`.
  const void* GridContext(uint16_t groups, uint16_t values, uint16_t declared = 72) {
    return g.Record(declared, 72).u16(0x0c, groups).u16(0x16, values).get();
  }
  // A row of `declared` bytes whose cells are `cells` non-null cells, and the count field.
  tgzfix::HostRecord& Row(uint16_t declared, std::size_t cells, uint32_t countField = 0) {
    std::vector<const void*> array(cells);
    for (std::size_t i = 0; i < cells; ++i) array[i] = g.Record(34).u32(0x02, static_cast<uint32_t>(i)).get();
    auto& row = g.Record(declared, 24).ptr(0x08, g.Pointers(array)).u32(0x14, countField);
    return row;
  }
  Translated Grid(const void* grid, const void* context) {
    return Translated(RecordType::GridRecord, TranslateGrid(grid, context, settings()));
  }
};

TEST_F(GridRecordTest, ExtraRowAndColumn) {
  struct Case { uint16_t declared; uint32_t extrasCounted, extraColumn, extraRow; uint16_t rows, columns; };
  for (Case c : {Case{42, 0, 1, 1, 4, 6}, Case{46, 1, 1, 1, 3, 5}, Case{46, 0, 1, 1, 4, 6}, Case{46, 0, 0, 1, 4, 5},
                 Case{46, 0, 7, 0, 3, 6}, Case{42, 0, 0, 0, 3, 5}, Case{46, 1, 0, 0, 3, 5},
                 Case{44, 1, 1, 1, 4, 6}}) {  // 44 bytes cover half of the flag: still not read
    std::vector<const void*> rows;
    for (int i = 0; i < 4; ++i) rows.push_back(Row(20, 6).u32(0x02, i).get());
    auto& host = g.Record(c.declared, 46).u16(0x06, 3).u16(0x08, 5).ptr(0x0a, g.Pointers(rows)).u32(0x16, c.extraColumn)
                     .u32(0x1a, c.extraRow).u32(0x2a, c.declared >= 46 ? c.extrasCounted : 0x00010001);
    // old rows take c cells each (a context with g > 4), so the column count shows in every row
    Translated r = Grid(host, GridContext(10, 0));
    ASSERT_TRUE(r) << c.declared;
    tgzfix::UnicodeView v = r.view();
    EXPECT_EQ(v.u16(0x06), c.rows) << c.declared << " " << c.extrasCounted;
    EXPECT_EQ(v.u16(0x08), c.columns);
    EXPECT_EQ(v.u32(0x16), c.extraColumn);
    EXPECT_EQ(v.u32(0x1a), c.extraRow);
    EXPECT_EQ(v.u32(0x2a), c.declared >= 46 ? c.extrasCounted : 0u) << "not read from a 42-byte grid";
    for (uint16_t i = 0; i < c.rows; ++i) {
      EXPECT_EQ(v.element(0x0a, i).u32(0x02), i);
      EXPECT_EQ(v.element(0x0a, i).u32(0x14), c.columns) << "row " << i;
    }
  }
}

// A count of 65535 has no room for its extra row or column in the 16-bit field: the grid
// fails (wrapping to 0 would lose every row or every cell) with nothing left allocated.
// One less still fits.
TEST_F(GridRecordTest, AnExtraThatWouldWrapItsCountFailsTheGrid) {
  struct Case { uint16_t rows, columns; uint32_t extraRow, extraColumn; bool translated; };
  for (Case c : {Case{0xffff, 1, 1, 0, false}, Case{1, 0xffff, 0, 1, false}, Case{0xffff, 0xffff, 0, 0, true},
                 Case{0xfffe, 0xfffe, 1, 1, true}}) {
    const bool rowArray = c.rows == 1;  // the row that would be given the wrapped column count
    auto& host = g.Record(46).u16(0x06, c.rows).u16(0x08, c.columns).u32(0x16, c.extraColumn).u32(0x1a, c.extraRow)
                     .ptr(0x0a, rowArray ? g.Pointers({Row(20, 0)}) : nullptr);
    Translated r = Grid(host, GridContext(10, 0));
    EXPECT_EQ(static_cast<bool>(r), c.translated) << c.rows << " " << c.columns;
    if (!r || !c.translated) continue;
    EXPECT_EQ(r.view().u16(0x06), static_cast<uint16_t>(c.rows + c.extraRow));
    EXPECT_EQ(r.view().u16(0x08), static_cast<uint16_t>(c.columns + c.extraColumn));
  }
}

TEST_F(GridRecordTest, NoRowsAndNullRows) {
  Translated none = Grid(g.Record(46).ptr(0x0a, g.Pointers({Row(24, 0)})), nullptr);
  ASSERT_TRUE(none);
  EXPECT_EQ(none.view().u16(0x06), 0);
  EXPECT_EQ(none.view().ptr(0x0a), nullptr);
  EXPECT_EQ(TranslateGrid(g.Record(46).u16(0x06, 2).ptr(0x0a, g.Pointers({Row(24, 0), nullptr})), nullptr, settings()),
            nullptr);
  // the extra row is the array's last pointer: null there fails too
  EXPECT_EQ(TranslateGrid(g.Record(46).u16(0x06, 1).u32(0x1a, 1).ptr(0x0a, g.Pointers({Row(24, 0), nullptr})), nullptr,
                          settings()),
            nullptr);
  EXPECT_EQ(TranslateGrid(nullptr, GridContext(1, 1), settings()), nullptr);
}

TEST_F(GridRecordTest, OlderRowsDeriveTheirCellCountFromTheContext) {
  struct Case { uint16_t groups, values; uint16_t index; uint32_t cells; };
  for (Case c : {Case{3, 2, 0, 5}, Case{3, 2, 1, 5}, Case{3, 2, 2, 10}, Case{3, 2, 7, 10}, Case{0, 2, 0, 10},
                 Case{1, 2, 0, 10}, Case{1, 2, 3, 10}, Case{0, 0, 0, 0}, Case{2, 0, 1, 0}, Case{2, 0, 0, 5}}) {
    auto& row = Row(20, 10).u32(0x02, 0x02020202).u16(0x06, 0x0606).u32(0x0c, 0x0c0c0c0c).u16(0x10, 0x1010).u16(0x12, 0x1212);
    Translated r(RecordType::GridRowRecord, TranslateGridRow(row, GridContext(c.groups, c.values), 5, c.index, settings()));
    tgzfix::ExpectRecord(r.get(), 24, {F::U16(0, 24), F::U32(0x02, 0x02020202), F::U16(0x06, 0x0606),
                                       c.cells ? F::Owned(0x08) : F::Null(0x08), F::U32(0x0c, 0x0c0c0c0c),
                                       F::U16(0x10, 0x1010), F::U16(0x12, 0x1212), F::U32(0x14, c.cells)});
    if (c.cells) {
      EXPECT_EQ(r.view().element(0x08, c.cells - 1).u32(0x02), c.cells - 1);
    }
  }
}

TEST_F(GridRecordTest, RowVersions) {
  // 18 bytes: derived count, and zero at 0x12
  auto& old = Row(18, 5).u16(0x12, 0xffff);
  Translated a(RecordType::GridRowRecord, TranslateGridRow(old, GridContext(5, 1), 5, 0, settings()));
  ASSERT_TRUE(a);
  EXPECT_EQ(a.view().u32(0x14), 5u);
  EXPECT_EQ(a.view().u16(0x12), 0);
  // 24 bytes: its own count, even against the column count
  auto& current = Row(24, 3, 3);
  Translated b(RecordType::GridRowRecord, TranslateGridRow(current, GridContext(5, 1), 9, 0, settings()));
  ASSERT_TRUE(b);
  EXPECT_EQ(b.view().u32(0x14), 3u);
  // an older row without a context gets no cells; so does one translated on its own
  Translated c(RecordType::GridRowRecord, TranslateGridRow(Row(20, 5), nullptr, 5, 0, settings()));
  ASSERT_TRUE(c);
  EXPECT_EQ(c.view().u32(0x14), 0u);
  EXPECT_EQ(c.view().ptr(0x08), nullptr);
  Translated d = Translate(RecordType::GridRowRecord, Row(20, 5));
  ASSERT_TRUE(d);
  EXPECT_EQ(d.view().u32(0x14), 0u);
  // a short context is extended: its missing value count reads as zero
  Translated e(RecordType::GridRowRecord, TranslateGridRow(Row(20, 5), GridContext(1, 4, 0x16), 5, 0, settings()));
  ASSERT_TRUE(e);
  EXPECT_EQ(e.view().u32(0x14), 0u);
}

TEST_F(GridRecordTest, NullCellsStayNullAndCountsPastSixteenBits) {
  auto& cell = g.Record(34).u32(0x02, 7);
  Translated r = Translate(RecordType::GridRowRecord,
                           g.Record(24).ptr(0x08, g.Pointers({nullptr, cell, nullptr})).u32(0x14, 3));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r.view().element(0x08, 0).null());
  EXPECT_EQ(r.view().element(0x08, 1).u32(0x02), 7u);
  EXPECT_TRUE(r.view().element(0x08, 2).null());

  const uint32_t count = 65536 + 10;
  std::vector<const void*> cells(count, nullptr);
  cells[count - 1] = cell.get();
  Translated wide = Translate(RecordType::GridRowRecord, g.Record(24).ptr(0x08, g.Pointers(cells)).u32(0x14, count));
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide.view().u32(0x14), count);
  EXPECT_EQ(wide.view().element(0x08, count - 1).u32(0x02), 7u);
}

class GridCellTest : public GridRecordTest {
 protected:
  const void* ValueDescriptor(uint16_t valueType, bool withTaggedValue = true) {
    const void* tagged = withTaggedValue ? g.Record(24).u16(0x10, valueType).get() : nullptr;
    return g.Record(52).u16(0x16, 0).ptr(0x18, g.Record(18).ptr(0x0e, tagged)).get();
  }
  const void* Descriptor(uint16_t kind, const void* payload) { return g.Record(52).u16(0x16, kind).ptr(0x18, payload).get(); }
};

TEST_F(GridCellTest, OlderCellsWidenTheirSignedValue) {
  auto& host = g.Record(24, 34).u16(0x06, 0xfffe).u32(0x16, 0x16161616).u16(0x20, 0x2020);
  Translated r = Translate(RecordType::GridCellRecord, host);
  ASSERT_TRUE(r);
  EXPECT_EQ(r.view().u32(0x16), 0xfffffffeu);
  EXPECT_EQ(r.view().u16(0x20), 0);
  Translated c = Translate(RecordType::GridCellRecord, g.Record(32, 34).u16(0x06, 3).u32(0x16, 9).u16(0x20, 0x2020));
  ASSERT_TRUE(c);
  EXPECT_EQ(c.view().u32(0x16), 9u);
  EXPECT_EQ(c.view().u16(0x20), 0) << "0x20 only from 34-byte cells";
}

TEST_F(GridCellTest, ValueFormFollowsTheDescriptor) {
  const char* text = g.Text("cell value");
  const void* number = reinterpret_cast<const void*>(0x12345678);  // not a pointer: never read
  enum Form { Zero, Copied, String, Null };
  struct Case { const void* descriptor; const void* value; Form form; };
  for (Case c : {Case{nullptr, number, Zero}, Case{ValueDescriptor(5), number, Copied}, Case{ValueDescriptor(10), text, String},
                 Case{ValueDescriptor(11), text, String}, Case{ValueDescriptor(10), nullptr, Null},
                 Case{ValueDescriptor(0, false), number, Copied}, Case{Descriptor(2, g.Record(20)), text, String},
                 Case{Descriptor(2, g.Record(20)), nullptr, Null}, Case{Descriptor(1, nullptr), number, Zero},
                 Case{Descriptor(7, g.Record(72)), number, Zero}}) {
    Translated r = Translate(RecordType::GridCellRecord, g.Record(34).ptr(0x0e, c.descriptor).ptr(0x12, c.value));
    ASSERT_TRUE(r);
    switch (c.form) {
      case Zero: EXPECT_EQ(r.view().u32(0x12), 0u); break;
      case Copied: EXPECT_EQ(r.view().ptr(0x12), number); break;
      case String: EXPECT_EQ(r.view().wstr(0x12), L"cell value"); break;
      case Null: EXPECT_EQ(r.view().ptr(0x12), nullptr); break;
    }
  }  // destruction frees the value exactly when it is a string: the fixture counts the blocks
}

TEST_F(GridCellTest, FailedDescriptorFailsTheCell) {
  EXPECT_EQ(tgz::translation::Translate(RecordType::GridCellRecord, g.Record(34).ptr(0x0e, Descriptor(0, nullptr)), settings()),
            nullptr);
}

TEST_F(GridRecordTest, ObjectListsKeepNullObjects) {
  auto& object = g.Record(52).u32(0x02, 0x52).u16(0x16, 3);
  auto& host = g.Record(12).u32(0x02, 0x02020202).u16(0x06, 3).ptr(0x08, g.Pointers({object, nullptr, object}));
  Translated r = Translate(RecordType::GridObjectListRecord, host);
  tgzfix::ExpectRecord(r.get(), 12, {F::U16(0, 12), F::U32(0x02, 0x02020202), F::U16(0x06, 3), F::Owned(0x08)});
  EXPECT_EQ(r.view().element(0x08, 0).u32(0x02), 0x52u);
  EXPECT_TRUE(r.view().element(0x08, 1).null());
  auto& bad = g.Record(52).u16(0x16, 7);  // a grid object kind without its payload
  EXPECT_EQ(tgz::translation::Translate(RecordType::GridObjectListRecord, g.Record(12).u16(0x06, 1).ptr(0x08, g.Pointers({bad})), settings()),
            nullptr);
}

TEST_F(GridRecordTest, NumberArraysWithZeroCounts) {
  Translated r = Grid(g.Record(46).u16(0x1e, 0).ptr(0x22, g.Block(4)).u16(0x20, 2), nullptr);
  ASSERT_TRUE(r);
  EXPECT_EQ(r.view().ptr(0x22), nullptr);
  EXPECT_EQ(r.view().u16(0x20), 2) << "the count is copied even without an array";
  EXPECT_EQ(r.view().ptr(0x26), nullptr);
}

}  // namespace
}  // namespace tgztest
