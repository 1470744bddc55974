// Tagged values, the small records and the device mode.
#include <cstring>

#include "translation_test_support.h"

namespace tgztest {
namespace {

using TaggedValueTest = TranslationTest;

// The 32-bit value at 0x14 ends at byte 24, so a record of 20 or 22 bytes does not hold it whole,
// and the 16-bit value at 0x12 is used instead. 0xffff must become 0x0000ffff; sign extension
// would give 0xffffffff.
TEST_F(TaggedValueTest, OlderRecordTakesTheSixteenBitValueZeroExtended) {
  struct Case { uint16_t declared; uint32_t expected; };
  for (Case c : {Case{20, 0x0000ffffu}, Case{22, 0x0000ffffu}, Case{24, 0x12345678u}}) {
    // The storage is 24 bytes whatever size is declared, so a translation that ignored the
    // declared size would find 0x12345678 and fail the comparison.
    auto& host = g.Record(c.declared, 24).u16(0x12, 0xffff).u32(0x14, 0x12345678);
    Translated r = Translate(RecordType::TaggedValueRecord, host);
    ASSERT_TRUE(r);
    EXPECT_EQ(r.view().u16(0), 24) << c.declared;
    EXPECT_EQ(r.view().u32(0x14), c.expected) << c.declared;
  }
}

// Kinds 4, 5 and 6 pass the host's pointer through unchanged. The others tried here, including
// 0xffff, give null, so no untranslated pointer reaches the receiver.
TEST_F(TaggedValueTest, SharedKindsKeepTheHostPointerAndOthersDropIt) {
  auto& target = g.Record(14).u32(0x02, 0xdeadbeef);
  struct Case { uint16_t kind; bool shared; };
  for (Case c : {Case{0, false}, Case{3, false}, Case{4, true}, Case{5, true}, Case{6, true}, Case{7, false},
                 Case{0xffff, false}}) {
    const auto before = g.Snapshot();
    {
      // The inner scope destroys the translation before the bytes are compared, so the check also
      // covers a Destroy that wrote to the shared target.
      Translated r = Translate(RecordType::TaggedValueRecord, g.Record(24).u16(0x0a, c.kind).ptr(0x0c, target));
      ASSERT_TRUE(r) << c.kind;
      EXPECT_EQ(r.view().ptr(0x0c), c.shared ? target.get() : nullptr) << c.kind;
    }
    // The expected bytes are the target's size, 14, followed by 0xdeadbeef, both in little-endian
    // order.
    EXPECT_EQ(std::memcmp(target.data(), "\x0e\x00\xef\xbe\xad\xde", 6), 0) << "shared data touched, kind " << c.kind;
  }
}

// For kinds 1 and 2 a null payload is not a failure: the record itself is still translated.
TEST_F(TaggedValueTest, TranslatedKindsWithNullPayloadGiveNull) {
  for (uint16_t kind : {1, 2}) {
    Translated r = Translate(RecordType::TaggedValueRecord, g.Record(24).u16(0x0a, kind));
    ASSERT_TRUE(r);
    EXPECT_EQ(r.view().ptr(0x0c), nullptr);
  }
}

TEST_F(TaggedValueTest, ValueChainTranslatesToItsFullDepth) {
  // 200 links and 201 values make a chain of 401 records, which has to stay within the nesting
  // limit.
  const int kLinks = 200;
  const void* next = g.Record(24).str(0x06, "end").u16(0x0a, 0);
  for (int i = 0; i < kLinks; ++i) {
    auto& link = g.Record(12).u32(0x02, i).u16(0x06, 7).ptr(0x08, next);
    next = g.Record(24).u32(0x02, i).u16(0x0a, 2).ptr(0x0c, link);
  }
  Translated r = Translate(RecordType::TaggedValueRecord, next);
  ASSERT_TRUE(r);
  tgzfix::UnicodeView v = r.view();
  // The chain was built from its end, so the outermost pair carries 199 and the numbers fall on
  // the way in.
  for (int i = kLinks - 1; i >= 0; --i) {
    ASSERT_EQ(v.u16(0x0a), 2);
    EXPECT_EQ(v.u32(0x02), static_cast<uint32_t>(i));
    tgzfix::UnicodeView link = v.at(0x0c);
    tgzfix::ExpectRecord(link.get(), 12, {F::U16(0, 12), F::U32(0x02, i), F::U16(0x06, 7), F::Owned(0x08)});
    v = link.at(0x08);
  }
  EXPECT_EQ(v.wstr(0x06), L"end");
  // the holder's destruction walks the same depth; the fixture checks nothing is left
}

using SmallRecordTest = TranslationTest;

// The host record ends at 12 bytes, so nothing from 0x0c on may be read from it, yet the result
// has the full 24 bytes.
TEST_F(SmallRecordTest, OlderValueLinkExReadsItsFourExtraFieldsAsZero) {
  auto& old = g.GuardedRecord(12).u32(0x02, 9).u16(0x06, 8);
  Translated o = Translate(RecordType::ValueLinkExRecord, old);
  tgzfix::ExpectRecord(o.get(), 24, {F::U16(0, 24), F::U32(0x02, 9), F::U16(0x06, 8)});
}

// The host declares 40 bytes where the translated record has 12. Copying by the declared size
// would run past the result, and the all-ones values at 0x0c and 0x20 stand in the part that must
// be left out.
TEST_F(SmallRecordTest, BytesPastTheCurrentSizeAreIgnored) {
  auto& host = g.Record(40, 40).u32(0x02, 5).u16(0x06, 6).u32(0x0c, 0xffffffff).u32(0x20, 0xffffffff);
  Translated r = Translate(RecordType::ValueLinkRecord, host);
  tgzfix::ExpectRecord(r.get(), 12, {F::U16(0, 12), F::U32(0x02, 5), F::U16(0x06, 6)});
}

using DeviceModeTest = TranslationTest;

// The host DEVMODEA filled with distinct values; the names as given.
tgzfix::HostRecord& HostDeviceMode(tgzfix::HostGraph& g, const std::string& device, const std::string& form) {
  // The block is two 32-byte names, at 0x00 and 0x46, and 38 and 46 bytes of other fields, 148 in
  // all. Each of those other bytes holds its own offset, so a misplaced copy can be recognised.
  auto& dm = g.Block(148);
  dm.inlineText(0x00, device, 32);
  for (unsigned off = 0x20; off < 0x46; ++off) dm.u8(off, static_cast<uint8_t>(off));
  dm.inlineText(0x46, form, 32);
  for (unsigned off = 0x66; off < 0x94; ++off) dm.u8(off, static_cast<uint8_t>(off));
  return dm;
}

// A 32-character name fills the host field with no terminator. The translation keeps 31 characters
// and a zero in unit 31, at byte 62. The form name moves from 0x46 to 0x66 because the device name
// before it doubles to 64 bytes.
TEST_F(DeviceModeTest, NamesOfZeroThirtyOneAndThirtyTwoCharacters) {
  const std::string n31(31, 'a'), n32(32, 'b');
  struct Case { std::string name; std::wstring expected; };
  for (const Case& c : {Case{"", L""}, Case{n31, std::wstring(31, L'a')}, Case{n32, std::wstring(31, L'b')}}) {
    Translated r = Translate(RecordType::DeviceModeRecord, HostDeviceMode(g, c.name, c.name));
    ASSERT_TRUE(r);
    EXPECT_EQ(r.view().inlineText(0x00, 32), c.expected);
    EXPECT_EQ(r.view().inlineText(0x66, 32), c.expected);
    EXPECT_EQ(r.view().u16(0x00 + 62), 0) << "the last unit is the terminator";
    EXPECT_EQ(r.view().u16(0x66 + 62), 0);
  }
}

}  // namespace
}  // namespace tgztest
