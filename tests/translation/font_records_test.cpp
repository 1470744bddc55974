// Font records with their in-place face name, formatting records and their seven slots.
#include <cstring>
#include <string>

#include "translation_test_support.h"

namespace tgztest {
namespace {

using FontRecordTest = TranslationTest;

tgzfix::HostRecord& HostFont(tgzfix::HostGraph& g, const std::string& face, uint16_t declared = 82) {
  auto& f = g.Record(declared, 82);
  f.u32(0x02, 0x02020202);
  for (unsigned off = 0x06; off < 0x22; ++off) f.u8(off, static_cast<uint8_t>(0x80 + off));
  f.inlineText(0x22, face, 32).u32(0x42, 0x42424242).u32(0x46, 0x46464646).str(0x4a, "extra").u32(0x4e, 0x4e4e4e4e);
  return f;
}

TEST_F(FontRecordTest, EveryFieldMovesToItsUnicodePlace) {
  auto& host = HostFont(g, "Arial");
  Translated r = Translate(RecordType::FontRecord, host);
  tgzfix::ExpectRecord(r.get(), 120, {F::U16(0, 114), F::U32(0x02, 0x02020202), F::Bytes(0x06, host.data() + 0x06, 28),
                                      F::Inline(0x22, L"Arial", 32), F::U32(0x62, 0x42424242), F::U32(0x66, 0x46464646),
                                      F::Str(0x6a, L"extra"), F::U32(0x6e, 0x4e4e4e4e), F::Ptr(0x74, host.get())});
}

TEST_F(FontRecordTest, FaceNamesOfZeroThirtyOneAndThirtyTwoCharacters) {
  struct Case { std::string face; std::wstring expected; };
  for (const Case& c : {Case{"", L""}, Case{std::string(31, 'x'), std::wstring(31, L'x')},
                        Case{std::string(32, 'y'), std::wstring(31, L'y')}}) {
    Translated r = Translate(RecordType::FontRecord, HostFont(g, c.face));
    ASSERT_TRUE(r);
    EXPECT_EQ(r.view().inlineText(0x22, 32), c.expected);
    EXPECT_EQ(r.view().u16(0x22 + 62), 0) << "the 32nd unit is the terminator";
    EXPECT_EQ(r.view().u32(0x62), 0x42424242u) << "the face name did not spill";
  }
}

TEST_F(FontRecordTest, ShortRecordReadsWhatItLacksAsZero) {
  auto& full = HostFont(g, "Courier New");
  auto& host = g.GuardedRecord(0x42);  // ends after the face name
  host.bytes(2, full.data() + 2, 0x40);
  Translated r = Translate(RecordType::FontRecord, host);
  tgzfix::ExpectRecord(r.get(), 120, {F::U16(0, 114), F::U32(0x02, 0x02020202), F::Bytes(0x06, full.data() + 0x06, 28),
                                      F::Inline(0x22, L"Courier New", 32), F::Ptr(0x74, host.get())});
  auto& tiny = g.GuardedRecord(0x0a).u32(0x02, 7);  // even the face name is missing
  Translated t = Translate(RecordType::FontRecord, tiny);
  ASSERT_TRUE(t);
  EXPECT_EQ(t.view().inlineText(0x22, 32), L"");
  EXPECT_EQ(t.view().ptr(0x6a), nullptr);
}

using FormattingRecordTest = TranslationTest;

// The string offsets of each slot, and the plain fields with their widths.
struct SlotLayout {
  RecordType type;
  uint16_t size;
  std::vector<unsigned> strings;
  std::vector<std::pair<unsigned, unsigned>> plain;  // offset, width
};

const std::vector<SlotLayout>& Slots() {
  static const std::vector<SlotLayout> slots = {
      {RecordType::FormattingSlot1Record, 18, {0x0a}, {{0x02, 4}, {0x06, 4}, {0x0e, 4}}},
      {RecordType::FormattingSlot2Record, 112,
       {0x0a, 0x10, 0x18, 0x20, 0x26, 0x2c, 0x32, 0x3a, 0x40, 0x44, 0x48, 0x4c, 0x50, 0x54, 0x58, 0x60, 0x68, 0x6c},
       {{0x02, 4}, {0x06, 4}, {0x0e, 2}, {0x14, 4}, {0x1c, 4}, {0x24, 2}, {0x2a, 2}, {0x30, 2}, {0x36, 4}, {0x3e, 2}, {0x5c, 4}}},
      {RecordType::FormattingSlot4Record, 82,
       {0x08, 0x0e, 0x14, 0x1a, 0x20, 0x26, 0x2a, 0x2e, 0x32, 0x36, 0x3a, 0x3e, 0x42, 0x4a},
       {{0x02, 4}, {0x06, 2}, {0x0c, 2}, {0x12, 2}, {0x18, 2}, {0x1e, 2}, {0x24, 2}}},
      {RecordType::FormattingSlot5Record, 68,
       {0x08, 0x0e, 0x14, 0x1a, 0x20, 0x24, 0x28, 0x2c, 0x30, 0x34, 0x38, 0x3c, 0x40},
       {{0x02, 4}, {0x06, 2}, {0x0c, 2}, {0x12, 2}, {0x18, 2}, {0x1e, 2}}},
      {RecordType::FormattingSlot6Record, 20, {0x08, 0x0c, 0x10}, {{0x02, 4}, {0x06, 2}}},
      {RecordType::FormattingSlot7Record, 44, {0x0a, 0x10, 0x16, 0x1c, 0x22, 0x28},
       {{0x02, 4}, {0x06, 4}, {0x0e, 2}, {0x14, 2}, {0x1a, 2}, {0x20, 2}, {0x26, 2}}},
  };
  return slots;
}

// A slot record with "sXX" at every string offset, a value at every plain field, and all
// bits set in the fields that are not read.
tgzfix::HostRecord& HostSlot(tgzfix::HostGraph& g, const SlotLayout& s, uint16_t declared) {
  auto& r = g.Record(declared, s.size);
  for (unsigned off : s.strings) r.str(off, ("s" + std::to_string(off)).c_str());
  for (auto [off, width] : s.plain) width == 4 ? r.u32(off, 0x10000 * off + off) : r.u16(off, static_cast<uint16_t>(off));
  if (s.type == RecordType::FormattingSlot2Record) r.u32(0x64, 0xffffffff);
  if (s.type == RecordType::FormattingSlot4Record) r.u32(0x46, 0xffffffff).u32(0x4e, 0xffffffff);
  return r;
}

std::vector<F> SlotFields(const SlotLayout& s, uint16_t declared) {
  std::vector<F> f = {F::U16(0, s.size)};
  for (unsigned off : s.strings) {
    if (off + 4 > declared) f.push_back(F::Null(off));
    else f.push_back(F::Str(off, L"s" + std::to_wstring(off)));
  }
  for (auto [off, width] : s.plain) f.push_back(width == 4 ? F::U32(off, 0x10000 * off + off) : F::U16(off, off));
  return f;
}

TEST_F(FormattingRecordTest, EverySlotTypeAtItsCurrentSize) {
  for (const SlotLayout& s : Slots()) {
    Translated r = Translate(s.type, HostSlot(g, s, s.size));
    tgzfix::ExpectRecord(r.get(), s.size, SlotFields(s, s.size));
  }
}

TEST_F(FormattingRecordTest, LaterVersionStringsNeedTheirDeclaredSize) {
  const SlotLayout& slot2 = Slots()[1];
  const SlotLayout& slot4 = Slots()[2];
  struct Case { const SlotLayout* slot; uint16_t declared; };
  for (Case c : {Case{&slot2, 104}, Case{&slot2, 108}, Case{&slot2, 110}, Case{&slot4, 66}, Case{&slot4, 70},
                 Case{&slot4, 78}}) {
    Translated r = Translate(c.slot->type, HostSlot(g, *c.slot, c.declared));
    std::vector<F> fields = SlotFields(*c.slot, c.declared);
    tgzfix::ExpectRecord(r.get(), c.slot->size, fields);
  }
}

TEST_F(FormattingRecordTest, SlotThreeIsRepackedToTwelveBytes) {
  auto& host = g.Record(16).u16(0x02, 0xffff).u32(0x04, 0x44332211).u16(0x08, 0x6655).u16(0x0a, 0xffff)
                   .u32(0x0c, 0xffffffff);
  Translated r = Translate(RecordType::FormattingSlot3Record, host);
  tgzfix::ExpectRecord(r.get(), 12, {F::U16(0, 12), F::U32(0x02, 0x44332211), F::U16(0x06, 0x6655), F::Null(0x08)});
  EXPECT_EQ(tgz::translation::UnicodeSize(RecordType::FormattingSlot3Record), 12);
}

TEST_F(FormattingRecordTest, AllSevenSlotsAndNone) {
  std::vector<const void*> slots;
  for (const SlotLayout& s : Slots()) slots.push_back(HostSlot(g, s, s.size).get());
  auto& slot3 = g.Record(16).u32(0x04, 3);
  auto& host = g.Record(34).u32(0x02, 0x0202).ptr(0x06, slots[0]).ptr(0x0a, slots[1]).ptr(0x0e, slot3)
                   .ptr(0x12, slots[2]).ptr(0x16, slots[3]).ptr(0x1a, slots[4]).ptr(0x1e, slots[5]);
  Translated r = Translate(RecordType::FormattingRecord, host);
  tgzfix::ExpectRecord(r.get(), 40, {F::U16(0, 34), F::U32(0x02, 0x0202), F::Owned(0x06), F::Owned(0x0a), F::Owned(0x0e),
                                     F::Owned(0x12), F::Owned(0x16), F::Owned(0x1a), F::Owned(0x1e), F::Ptr(0x24, host.get())});
  EXPECT_EQ(r.view().at(0x0a).wstr(0x6c), L"s108");
  EXPECT_EQ(r.view().at(0x0e).u32(0x02), 3u);
  EXPECT_EQ(r.view().at(0x1e).wstr(0x28), L"s40");

  auto& empty = g.Record(34);
  Translated e = Translate(RecordType::FormattingRecord, empty);
  tgzfix::ExpectRecord(e.get(), 40, {F::U16(0, 34), F::Ptr(0x24, empty.get())});
}

}  // namespace
}  // namespace tgztest
