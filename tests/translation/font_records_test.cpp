// Font records with their in-place face name, formatting records and their seven slots.
#include <cstring>
#include <string>

#include "translation_test_support.h"

namespace tgztest {
namespace {

using FontRecordTest = TranslationTest;

// Gives every field a recognisable value, so a shifted or overrun field can be told apart. All 82
// bytes are filled whatever size is declared. The byte run from 0x06 to 0x21 holds 0x86 to 0xa1.
tgzfix::HostRecord& HostFont(tgzfix::HostGraph& g, const std::string& face, uint16_t declared = 82) {
  auto& f = g.Record(declared, 82);
  f.u32(0x02, 0x02020202);
  for (unsigned off = 0x06; off < 0x22; ++off) f.u8(off, static_cast<uint8_t>(0x80 + off));
  f.inlineText(0x22, face, 32).u32(0x42, 0x42424242).u32(0x46, 0x46464646).str(0x4a, "extra").u32(0x4e, 0x4e4e4e4e);
  return f;
}

// The 32-character name fills its field with no terminator, so reading must stop at the field's
// end; the last character then gives way to the terminator.
TEST_F(FontRecordTest, FaceNamesOfZeroThirtyOneAndThirtyTwoCharacters) {
  struct Case { std::string face; std::wstring expected; };
  for (const Case& c : {Case{"", L""}, Case{std::string(31, 'x'), std::wstring(31, L'x')},
                        Case{std::string(32, 'y'), std::wstring(31, L'y')}}) {
    Translated r = Translate(RecordType::FontRecord, HostFont(g, c.face));
    ASSERT_TRUE(r);
    EXPECT_EQ(r.view().inlineText(0x22, 32), c.expected);
    EXPECT_EQ(r.view().u16(0x22 + 62), 0) << "the 32nd unit is the terminator";
    // The name grows from 32 bytes to 64, which moves the field behind it from 0x42 to 0x62.
    EXPECT_EQ(r.view().u32(0x62), 0x42424242u) << "the face name did not spill";
  }
}

TEST_F(FontRecordTest, ShortRecordReadsWhatItLacksAsZero) {
  auto& full = HostFont(g, "Courier New");
  auto& host = g.GuardedRecord(0x42);  // ends after the face name
  // Copies everything but the size word, which must keep declaring 0x42.
  host.bytes(2, full.data() + 2, 0x40);
  Translated r = Translate(RecordType::FontRecord, host);
  // The result declares the full 114 bytes, not the host's 66; the host pointer follows at 0x74.
  tgzfix::ExpectRecord(r.get(), 120, {F::U16(0, 114), F::U32(0x02, 0x02020202), F::Bytes(0x06, full.data() + 0x06, 28),
                                      F::Inline(0x22, L"Courier New", 32), F::Ptr(0x74, host.get())});
  auto& tiny = g.GuardedRecord(0x0a).u32(0x02, 7);  // even the face name is missing
  Translated t = Translate(RecordType::FontRecord, tiny);
  ASSERT_TRUE(t);
  EXPECT_EQ(t.view().inlineText(0x22, 32), L"");
  EXPECT_EQ(t.view().ptr(0x6a), nullptr);
}

using FormattingRecordTest = TranslationTest;

// The values at 0x04 and 0x08 move to 0x02 and 0x06. The host's other fields are filled with ones,
// so any that leaked into the result would show.
TEST_F(FormattingRecordTest, SlotThreeIsRepackedToTwelveBytes) {
  auto& host = g.Record(16).u16(0x02, 0xffff).u32(0x04, 0x44332211).u16(0x08, 0x6655).u16(0x0a, 0xffff)
                   .u32(0x0c, 0xffffffff);
  Translated r = Translate(RecordType::FormattingSlot3Record, host);
  tgzfix::ExpectRecord(r.get(), 12, {F::U16(0, 12), F::U32(0x02, 0x44332211), F::U16(0x06, 0x6655), F::Null(0x08)});
  EXPECT_EQ(tgz::translation::UnicodeSize(RecordType::FormattingSlot3Record), 12);
}

TEST_F(FormattingRecordTest, NoSlotsGiveNullSlots) {
  auto& empty = g.Record(34);
  Translated e = Translate(RecordType::FormattingRecord, empty);
  // Any slot that wasn't null would fail this check, since only the size and the host pointer at
  // 0x24 may be set.
  tgzfix::ExpectRecord(e.get(), 40, {F::U16(0, 34), F::Ptr(0x24, empty.get())});
}

}  // namespace
}  // namespace tgztest
