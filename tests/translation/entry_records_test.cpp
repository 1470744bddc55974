// Entries, their details, group texts, object groups and reference lists, service texts.
#include <cstring>

#include "translation_test_support.h"

namespace tgztest {
namespace {

using EntryRecordTest = TranslationTest;

// Kinds 0 and 7 own a copy of 8 raw bytes, 2 and 4 lead to one record type and 3 to another; 1, 5,
// 6 and 8 read null even with a valid pointer behind them. A null value under kinds 0 and 3 gives
// null too, without failing the entry.
TEST_F(EntryRecordTest, KindTable) {
  auto& eight = g.Block(8).u32(0, 1).u32(4, 2);
  // The two targets carry their markers at different offsets, 0x10 here and 0x02 in the detail, so
  // a value translated as the wrong type shows up in the switch below.
  auto& link = g.Record(24).u32(0x10, 0x10101010);
  auto& detail = g.Record(38).u32(0x02, 0x38);
  struct Case { uint16_t kind; const void* value; enum { Null, Copy, Link, Detail } result; };
  for (Case c : {Case{0, eight.get(), Case::Copy}, Case{7, eight.get(), Case::Copy}, Case{2, link.get(), Case::Link},
                 Case{4, link.get(), Case::Link}, Case{3, detail.get(), Case::Detail}, Case{1, eight.get(), Case::Null},
                 Case{5, eight.get(), Case::Null}, Case{6, eight.get(), Case::Null}, Case{8, eight.get(), Case::Null},
                 Case{0, nullptr, Case::Null}, Case{3, nullptr, Case::Null}}) {
    Translated r = Translate(RecordType::InitEntryRecord, g.Record(30).u16(0x06, c.kind).ptr(0x08, c.value));
    ASSERT_TRUE(r) << c.kind;
    tgzfix::UnicodeView value = r.view().at(0x08);
    switch (c.result) {
      case Case::Null: EXPECT_TRUE(value.null()) << c.kind; break;
      case Case::Copy:
        EXPECT_NE(value.get(), eight.get()) << "kind " << c.kind << " owns a copy of the 8 bytes";
        EXPECT_EQ(std::memcmp(value.get(), eight.data(), 8), 0) << c.kind;
        break;
      case Case::Link: EXPECT_EQ(value.u16(0), 24); EXPECT_EQ(value.u32(0x10), 0x10101010u) << c.kind; break;
      case Case::Detail: EXPECT_EQ(value.u32(0x02), 0x38u) << c.kind; break;
    }
  }
  EXPECT_EQ(std::memcmp(eight.data(), "\1\0\0\0\2\0\0\0", 8), 0) << "the host's bytes are left alone";
}

// Under interface value 0x801 the grid object is used only when 72 readable bytes with a
// size of 72 stand behind the pointer; a higher interface value trusts the pointer.
TEST_F(EntryRecordTest, PointerCheckOfTheGridObject) {
  // The guarded record ends where readable memory ends, so this case passes only if the check and
  // the translation stay within the 72 bytes.
  auto& size72 = g.GuardedRecord(72).u32(0x02, 1);
  // Declares 70 while 72 bytes are readable, so the declared size alone decides this case.
  auto& size70 = g.GuardedRecord(70, 72).u32(0x02, 2);
  auto& size74 = g.Record(74).u32(0x02, 3);
  auto& shortPage = g.GuardedRecord(72, 40);  // only 40 readable bytes, although it says 72
  const void* unreadable = g.UnreadablePage();
  struct Case { const void* grid; uint32_t interfaceValue; bool kept; };
  // The size 70 object marks the boundary: it is refused at 0x80000, which still checks, and kept
  // at 0x80001, which doesn't.
  for (Case c : {Case{size72.get(), 0x801, true}, Case{size70.get(), 0x801, false}, Case{size74.get(), 0x801, false},
                 Case{shortPage.get(), 0x801, false}, Case{unreadable, 0x801, false}, Case{size72.get(), 0x80000, true},
                 Case{size70.get(), 0x80000, false}, Case{size70.get(), 0x80001, true}, Case{nullptr, 0x801, false}}) {
    auto& host = g.Record(38).str(0x1a, "still translated").ptr(0x22, c.grid);
    // Called directly because the interface value changes with each case. The raw result has no
    // owner, so the loop destroys it itself, after checks that don't leave the test early.
    void* r = tgz::translation::Translate(RecordType::EntryDetailRecord, host, {kCodePage, c.interfaceValue});
    ASSERT_NE(r, nullptr) << "a failed check is no failure";
    tgzfix::UnicodeView v(r);
    EXPECT_EQ(v.wstr(0x1a), L"still translated");
    EXPECT_EQ(v.ptr(0x22) != nullptr, c.kept) << std::hex << c.interfaceValue;
    tgz::translation::Destroy(RecordType::EntryDetailRecord, r);
  }
}

// The grid object is readable and declares 72 bytes, so it passes the pointer check and its
// translation begins. From there a failure is passed up and the whole detail is null, whereas a
// refused pointer only leaves its field null.
TEST_F(EntryRecordTest, TrustedGridObjectThatFailsFailsTheDetail) {
  auto& badGrid = g.Record(72).u32(0x26, 1);  // flag set, no object behind it
  auto& host = g.Record(38).ptr(0x22, badGrid);
  EXPECT_EQ(tgz::translation::Translate(RecordType::EntryDetailRecord, host, settings()), nullptr);
}

// The same host is translated at 0x801, where the valid list at 0x12 is dropped, and at 0x80001,
// where it is followed. The other fields don't depend on the interface value.
TEST_F(EntryRecordTest, ObjectGroupDropsItsReferenceListUnlessTheInterfaceTrustsIt) {
  auto& texts = g.Record(86);
  auto& object = g.Record(52).u16(0x16, 3);
  auto& list = g.Record(22).u32(0x02, 0x22);
  auto& host = g.Record(22).u32(0x02, 0x02020202).u16(0x06, 0x0606).ptr(0x08, texts).u16(0x0c, 2)
                   .ptr(0x0e, g.Pointers({object, object})).ptr(0x12, list);
  Translated r = Translate(RecordType::ObjectGroupRecord, host);
  // The first word keeps the host's size of 22, but the block has 28 bytes: the pointer back to
  // the host record sits at 0x18, aligned past the 22, and takes the last four.
  tgzfix::ExpectRecord(r.get(), 28, {F::U16(0, 22), F::U32(0x02, 0x02020202), F::U16(0x06, 0x0606), F::Owned(0x08),
                                     F::U16(0x0c, 2), F::Owned(0x0e), F::Null(0x12), F::Ptr(0x18, host.get())});
  EXPECT_EQ(r.view().element(0x0e, 1).u16(0x16), 3);

  auto& unreadableList = g.Record(22).ptr(0x12, g.UnreadablePage());  // never read at 0x801
  Translated u = Translate(RecordType::ObjectGroupRecord, unreadableList);
  EXPECT_TRUE(u);

  void* trusted = tgz::translation::Translate(RecordType::ObjectGroupRecord, host, {kCodePage, 0x80001});
  ASSERT_NE(trusted, nullptr);
  EXPECT_EQ(tgzfix::UnicodeView(trusted).at(0x12).u32(0x02), 0x22u);
  tgz::translation::Destroy(RecordType::ObjectGroupRecord, trusted);
}

// A count without elements gives no array; a null element fails the list.
TEST_F(EntryRecordTest, RefListWithoutEntriesAndWithANullEntry) {
  auto& entry = g.Record(26).u32(0x02, 0x26);
  // The array pointer is valid here, so only the zero count keeps the result's array null.
  Translated empty = Translate(RecordType::RefListRecord, g.Record(22).u32(0x0e, 0).ptr(0x12, g.Pointers({entry})));
  tgzfix::ExpectRecord(empty.get(), 22, {F::U16(0, 22)});
  // The null follows a valid entry, so one bad element is enough to lose the entries before it as
  // well.
  EXPECT_EQ(tgz::translation::Translate(RecordType::RefListRecord, g.Record(22).u32(0x0e, 2).ptr(0x12, g.Pointers({entry, nullptr})), settings()),
            nullptr);
}

// Cut to 16 bits, 70000 would become 4464 and index 65536 would become 0. The distinct last entry
// shows that the loop reaches the true end. Each pointer to the shared entry makes its own record,
// so the record budget must stay above 70000 for this test to pass.
TEST_F(EntryRecordTest, RefListCountsBeyondSixteenBits) {
  const uint32_t count = 70000;
  std::vector<const void*> entries(count);
  auto& entry = g.Record(26).str(0x0a, "x");
  for (uint32_t i = 0; i < count; ++i) entries[i] = i == count - 1 ? g.Record(26).u32(0x02, 0xfeed).get() : entry.get();
  Translated r = Translate(RecordType::RefListRecord, g.Record(22).u32(0x0e, count).ptr(0x12, g.Pointers(entries)));
  ASSERT_TRUE(r);
  EXPECT_EQ(r.view().u32(0x0e), count);
  EXPECT_EQ(r.view().element(0x12, 65536).wstr(0x0a), L"x");
  EXPECT_EQ(r.view().element(0x12, count - 1).u32(0x02), 0xfeedu);
}

// An empty string at 0x0a stays an empty string, while at 0x0e and 0x12 it becomes null. Text in
// any of the three is kept, and the second record also shows that a null object at 0x06 is
// accepted.
TEST_F(EntryRecordTest, RefEntryEmptyStringRules) {
  auto& object = g.Record(52).u16(0x16, 9);
  struct Case { const char* s0a; const char* s0e; const char* s12; };
  Translated empty = Translate(RecordType::RefEntryRecord, g.Record(26).u32(0x02, 2).ptr(0x06, object).str(0x0a, "")
                                                                .str(0x0e, "").str(0x12, "").u16(0x16, 0x16).u16(0x18, 0x18));
  tgzfix::ExpectRecord(empty.get(), 26, {F::U16(0, 26), F::U32(0x02, 2), F::Owned(0x06), F::Str(0x0a, L""), F::Null(0x0e),
                                         F::Null(0x12), F::U16(0x16, 0x16), F::U16(0x18, 0x18)});
  Translated full = Translate(RecordType::RefEntryRecord, g.Record(26).str(0x0a, "a").str(0x0e, "b").str(0x12, "c"));
  tgzfix::ExpectRecord(full.get(), 26, {F::U16(0, 26), F::Str(0x0a, L"a"), F::Str(0x0e, L"b"), F::Str(0x12, L"c")});
}

// Unlike the object group, the init record translates its reference list under the fixture's
// ordinary settings. Both array elements point at one host entry.
TEST_F(EntryRecordTest, InitRecordEntryArrayAndReferenceList) {
  auto& entry = g.Record(30).u32(0x02, 0xe1);
  auto& list = g.Record(22).u32(0x02, 0x11);
  auto& host = g.Record(128).u16(0x48, 2).ptr(0x4a, g.Pointers({entry, entry})).ptr(0x6a, list);
  Translated r = Translate(RecordType::InitRecord, host);
  ASSERT_TRUE(r);
  EXPECT_EQ(r.view().u16(0x48), 2);
  EXPECT_EQ(r.view().element(0x4a, 1).u32(0x02), 0xe1u);
  EXPECT_EQ(r.view().at(0x6a).u32(0x02), 0x11u);

  // A hole in the array fails the whole init record, as in a reference list.
  auto& holes = g.Record(128).u16(0x48, 2).ptr(0x4a, g.Pointers({entry, nullptr}));
  EXPECT_EQ(tgz::translation::Translate(RecordType::InitRecord, holes, settings()), nullptr);
  // With no array at all the record succeeds and still reports 3 entries, so a reader has to test
  // the pointer at 0x4a before trusting the count.
  Translated countOnly = Translate(RecordType::InitRecord, g.Record(128).u16(0x48, 3));
  ASSERT_TRUE(countOnly);
  EXPECT_EQ(countOnly.view().u16(0x48), 3);
  EXPECT_EQ(countOnly.view().ptr(0x4a), nullptr);
}

}  // namespace
}  // namespace tgztest
