// The initialisation record: older sizes, the slot arrays and the 0x7c rule (its fields: record_fields_test).
#include <string>

#include "translation_test_support.h"

namespace tgztest {
namespace {

using InitRecordTest = TranslationTest;

// An InitRecord with a distinct value in every plain field and a string in every string
// field; the nested records are filled in by the tests.
tgzfix::HostRecord& HostInit(tgzfix::HostGraph& g, uint16_t declared, std::size_t bytes = 0) {
  // With bytes left at 0 the storage equals the declared size, capped at 128: 124 gives 124 bytes,
  // while 300 gives 128.
  auto& r = g.Record(declared, bytes ? bytes : (declared < 128 ? declared : 128));
  r.u32(0x02, 0x02020202).str(0x06, "s06").str(0x0a, "s0a").str(0x0e, "s0e").u16(0x12, 0x1212)
      .str(0x14, "s14").str(0x18, "s18").str(0x1c, "s1c");
  // Each value contains its own offset, so 0x26 holds 0x2426 and a field copied to the wrong place
  // shows up as a mismatch.
  for (unsigned off = 0x24; off <= 0x2e; off += 2) r.u16(off, static_cast<uint16_t>(0x2400 + off));
  // 0x30 and 0x78 are filled although the expected list leaves them out: had they stayed zero
  // here, a translation that copied them would go unnoticed.
  r.u32(0x30, 0x30303030).u32(0x52, 0x52525252).u32(0x5e, 0x5e5e5e5e).u32(0x62, 0x62626262)
      .u32(0x66, 0x66666666).u32(0x6e, 0x6e6e6e6e).u16(0x72, 0x7272).str(0x74, "s74").u32(0x78, 0x78787878);
  // The directory pointer starts at 124, which is the end of the storage of a 124-byte record, so
  // it is written only when the storage reaches past it.
  if (declared >= 128) r.str(0x7c, "C:\\work");
  return r;
}

// This is the expected counterpart of HostInit, so a value changed in one must be changed in the
// other. The directory at 0x7c is left to the caller because its value depends on the declared
// size.
std::vector<F> PlainAndStringFields(uint16_t sizeField) {
  std::vector<F> f = {F::U16(0, sizeField), F::U32(0x02, 0x02020202), F::Str(0x06, L"s06"), F::Str(0x0a, L"s0a"),
                      F::Str(0x0e, L"s0e"), F::U16(0x12, 0x1212), F::Str(0x14, L"s14"), F::Str(0x18, L"s18"),
                      F::Str(0x1c, L"s1c"), F::U32(0x52, 0x52525252), F::U32(0x5e, 0x5e5e5e5e),
                      F::U32(0x62, 0x62626262), F::U32(0x66, 0x66666666), F::U32(0x6e, 0x6e6e6e6e),
                      F::U16(0x72, 0x7272), F::Str(0x74, L"s74")};
  for (unsigned off = 0x24; off <= 0x2e; off += 2) f.push_back(F::U16(off, static_cast<uint16_t>(0x2400 + off)));
  return f;  // 0x30 and 0x78 are not carried: they must read zero
}

TEST_F(InitRecordTest, DeclaredSize124TakesTheTemporaryDirectory) {
  auto& host = HostInit(g, 124);
  tgzfix::HostRecord& guarded = g.GuardedRecord(124);  // nothing past 124 bytes is readable
  // The copy skips the two-byte size field, and 2 + 122 = 124 ends it exactly at the guard. Only
  // the string pointers are copied, so both records refer to the same texts in the graph.
  guarded.bytes(2, host.data() + 2, 122);
  Translated t = Translate(RecordType::InitRecord, guarded);
  std::vector<F> fields = PlainAndStringFields(124);
  fields.push_back(F::Str(0x7c, TempDirectory()));
  tgzfix::ExpectRecord(t.get(), 128, fields);
  // If the temporary directory were an empty string, the comparison above would prove very little.
  EXPECT_FALSE(TempDirectory().empty());
}

TEST_F(InitRecordTest, DeclaredSizesAroundTheDirectoryField) {
  struct Case { uint16_t declared; bool tempDir; };
  // The directory pointer stands in every host record: below 125 bytes it is never read.
  for (Case c : {Case{2, true}, Case{60, true}, Case{124, true}, Case{128, false}, Case{300, false}}) {
    // The storage is 300 bytes whatever size is declared, so only the declared size can decide the
    // outcome. The words at 0x80 and 0x100 fall inside a declared 300 bytes but past the 128 known
    // ones.
    auto& host = g.Record(c.declared, 300).str(0x7c, "D:\\dir").u32(0x80, 0xffffffff).u32(0x100, 0xffffffff);
    Translated t = Translate(RecordType::InitRecord, host);
    ASSERT_TRUE(t) << c.declared;
    EXPECT_EQ(t.view().u16(0), c.declared) << "the Unicode size field keeps the declared size";
    EXPECT_EQ(t.view().wstr(0x7c), c.tempDir ? TempDirectory() : std::wstring(L"D:\\dir")) << c.declared;
  }
}

TEST_F(InitRecordTest, NullDirectoryStaysNullAndEmptyStringsStayEmpty) {
  // The later calls overwrite what HostInit stored. The temporary directory replaces a field the
  // record is too short to have, not one that is present and null.
  auto& host = HostInit(g, 128).ptr(0x7c, nullptr).str(0x06, "").ptr(0x0a, nullptr);
  Translated t = Translate(RecordType::InitRecord, host);
  ASSERT_TRUE(t);
  EXPECT_EQ(t.view().ptr(0x7c), nullptr);
  EXPECT_EQ(t.view().wstr(0x06), L"");
  EXPECT_EQ(t.view().ptr(0x0a), nullptr);
}

TEST_F(InitRecordTest, SlotArraysNeedCountConditionAndPointer) {
  auto& slot = g.Record(12).u32(0x02, 1);
  // One slot record stands three times in the array, and each position is translated as an element
  // of its own.
  const void* array = g.Pointers({slot, slot, slot});
  struct Case { uint16_t count; uint32_t condition; bool pointer; bool translated; };
  // Only a nonzero count, a nonzero condition and a pointer together give an array. 0x80000000
  // shows that the condition is tested as a whole 32-bit value, not just by its low bits.
  for (Case c : {Case{3, 1, true, true}, Case{3, 0, true, false}, Case{0, 1, true, false}, Case{3, 1, false, false},
                 Case{3, 0x80000000u, true, true}}) {
    auto& host = HostInit(g, 128).u16(0x3c, c.count).u32(0x3e, c.condition).ptr(0x56, c.pointer ? array : nullptr)
                     .u16(0x42, c.count).u32(0x44, c.condition).ptr(0x5a, c.pointer ? array : nullptr);
    Translated t = Translate(RecordType::InitRecord, host);
    ASSERT_TRUE(t);
    // The count is carried even when no array comes with it, so a nonzero count alone does not
    // promise a readable array.
    for (unsigned countAt : {0x3c, 0x42}) EXPECT_EQ(t.view().u16(countAt), c.count);
    for (unsigned condAt : {0x3e, 0x44}) EXPECT_EQ(t.view().u32(condAt), 0u) << "condition not carried";
    for (unsigned arrayAt : {0x56, 0x5a}) {
      EXPECT_EQ(t.view().ptr(arrayAt) != nullptr, c.translated) << c.count << " " << c.condition;
      if (c.translated) {
        // Index 2 is the last of three elements, so this also shows that the translation ran to
        // the end of the count.
        EXPECT_EQ(t.view().element(arrayAt, 2).u32(0x02), 1u);
      }
    }
  }
}

TEST_F(InitRecordTest, NullElementOfASlotArrayFailsTheRecord) {
  auto& slot = g.Record(12);
  auto& host = HostInit(g, 128).u16(0x42, 2).u32(0x44, 1).ptr(0x5a, g.Pointers({slot, nullptr}));
  // The qualified call bypasses the fixture's own Translate and returns the raw pointer. One null
  // element, even after a good one, fails the whole record instead of leaving a hole.
  EXPECT_EQ(tgz::translation::Translate(RecordType::InitRecord, host, settings()), nullptr);
}

TEST_F(InitRecordTest, NullRecordGivesNull) {
  EXPECT_EQ(tgz::translation::Translate(RecordType::InitRecord, nullptr, settings()), nullptr);
}

}  // namespace
}  // namespace tgztest
