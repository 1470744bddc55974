// Sizes and host-link offsets of every record type, as the layout tables and the host
// services' table of host links give them; the descriptions are checked against these.
#include "translation_test_support.h"

namespace tgztest {
namespace {

constexpr uint16_t kNone = 0xffff;

struct TypeLayout {
  RecordType type;
  uint16_t current;
  uint16_t unicode;
  uint16_t hostLink;
};

TEST(LayoutTableTest, SizesAndHostLinksOfEveryType) {
  using T = RecordType;
  const TypeLayout table[] = {
      {T::InitRecord, 128, 128, kNone},          {T::TaggedValueRecord, 24, 24, kNone},
      {T::TaggedStringRecord, 14, 14, kNone},    {T::ValueLinkRecord, 12, 12, kNone},
      {T::ValueLinkExRecord, 24, 24, kNone},     {T::ValueSlotRecord, 12, 12, kNone},
      {T::StringPairRecord, 24, 24, kNone},      {T::DeviceModeRecord, 124, 212, kNone},
      {T::InitEntryRecord, 30, 30, kNone},       {T::EntryDetailRecord, 38, 38, kNone},
      {T::GroupTextsRecord, 86, 92, 0x58},       {T::ObjectGroupRecord, 22, 28, 0x18},
      {T::RefListHolderRecord, 12, 12, kNone},   {T::RefListRecord, 22, 22, kNone},
      {T::RefEntryRecord, 26, 26, kNone},        {T::ServiceTextsRecord, 56, 56, kNone},
      {T::ObjectRecord, 52, 56, 0x34},           {T::ObjectTextsRecord, 80, 84, 0x50},
      {T::ObjectAttributesRecord, 70, 76, 0x48}, {T::GridObjectRecord, 72, 76, 0x48},
      {T::GridRecord, 46, 46, kNone},            {T::GridObjectListRecord, 12, 12, kNone},
      {T::GridRowRecord, 24, 24, kNone},         {T::GridCellRecord, 34, 34, kNone},
      {T::GridGroupRecord, 28, 28, kNone},       {T::EmbeddedInitRecord, 18, 24, 0x14},
      {T::ValueObjectRecord, 18, 24, 0x14},      {T::TextObjectRecord, 20, 24, 0x14},
      {T::TextParagraphRecord, 26, 26, kNone},   {T::TextElementRecord, 12, 12, kNone},
      {T::TextRunRecord, 14, 14, kNone},         {T::FontRecord, 82, 120, 0x74},
      {T::FormattingRecord, 34, 40, 0x24},       {T::FormattingSlot1Record, 18, 18, kNone},
      {T::FormattingSlot2Record, 112, 112, kNone}, {T::FormattingSlot3Record, 16, 12, kNone},
      {T::FormattingSlot4Record, 82, 82, kNone}, {T::FormattingSlot5Record, 68, 68, kNone},
      {T::FormattingSlot6Record, 20, 20, kNone}, {T::FormattingSlot7Record, 44, 44, kNone},
  };
  static_assert(sizeof table / sizeof table[0] == tgz::translation::kRecordTypeCount);
  for (const TypeLayout& t : table) {
    const char* name = tgz::translation::TypeName(t.type);
    EXPECT_EQ(tgz::translation::CurrentSize(t.type), t.current) << name;
    EXPECT_EQ(tgz::translation::UnicodeSize(t.type), t.unicode) << name;
    EXPECT_EQ(tgz::translation::HostLinkOffset(t.type), t.hostLink) << name;
  }
}

using ProcessHeapTest = TranslationTest;

// Records handed to the host later must be blocks of the process heap, which every module
// of the process shares.
TEST_F(ProcessHeapTest, TranslatedRecordsAreProcessHeapBlocks) {
  Translated r = Translate(RecordType::InitRecord, g.Record(128).str(0x06, "heap"));
  ASSERT_TRUE(r);
  EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, r.get()));
  EXPECT_EQ(HeapSize(GetProcessHeap(), 0, r.get()), 128u);
  EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, r.view().ptr(0x06)));
}

}  // namespace
}  // namespace tgztest
