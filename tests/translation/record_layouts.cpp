/*
 * Holds a hand-written table of the host and Unicode layouts of the record types and compares the
 * translation engine's descriptions with it. Build writes each layout as a chain of Rows calls,
 * which append fields one after another and end in a Layout. All keeps the finished table, and Of
 * looks a type up in it. Disagreements takes one layout, lets Holding find the description rule
 * that covers each field, lets Disagreement compare the two, and then looks for rules that no
 * field used. The result is text, empty when nothing differs, so a mismatch explains itself.
 */
#include "record_layouts.h"

#include <cstdlib>
#include <set>
#include <sstream>

#include "translation/engine.h"

namespace tgztest::layouts {
namespace {

using T = RecordType;

// One layout, row by row as its table reads. Offsets are the same in both forms unless a
// row says where the field goes (`Moved`).
class Rows {
 public:
  // The size field starts out as the host size, so a record whose Unicode size field says
  // something else must call sizeField or noSizeField. A host link comes after the translated
  // fields: GroupTextsRecord has 86 host bytes, its link sits at 0x58 (88), the next multiple of
  // 4, and its four bytes bring the Unicode size to 92.
  Rows(T type, const char* name, uint16_t current, uint16_t unicode, uint16_t hostLink = kNone)
      : l_{type, name, current, unicode, current, hostLink, true, {}} {}
  // FontRecord passes 114: its 82 host bytes grow by 32 when the 32-byte name becomes 64 bytes,
  // and the host link at 116 isn't counted.
  Rows& sizeField(uint16_t v) { l_.sizeField = v; return *this; }
  // DeviceModeRecord needs this because its name already starts at offset 0, where the other
  // records have their size.
  Rows& noSizeField() { l_.hasSizeField = false; l_.sizeField = 0; return *this; }

  // The Unicode offset starts equal to the host offset, so a field that lands elsewhere needs
  // Moved directly after this call.
  Rows& P(uint16_t at, uint8_t width, uint16_t since = 0) { return add({Kind::Plain, at, width, at, width}, since); }
  // The list forms take no since, so a field that only newer records have needs its own P call.
  // Moved after a list would shift only the last offset in it.
  Rows& P16(std::initializer_list<uint16_t> at) { for (uint16_t a : at) P(a, 2); return *this; }
  Rows& P32(std::initializer_list<uint16_t> at) { for (uint16_t a : at) P(a, 4); return *this; }
  // The field stands at the 32-bit value, and ref names the older 16-bit one. In ObjectRecord the
  // value at 0x24 is read from declared size 40 on; a smaller record has the 16-bit value at 0x06
  // extended with its sign instead.
  Rows& Widened(uint16_t at, uint16_t from16, uint16_t since, bool sign) {
    Field f{Kind::Widened, at, 4, at, 4};
    f.ref = from16; f.flags = sign ? kSigned : 0;
    return add(f, since);
  }
  Rows& Count(uint16_t at, uint8_t width) { return add({Kind::Count, at, width, at, width}); }
  Rows& KindAt(uint16_t at) { return add({Kind::KindField, at, 2, at, 2}); }
  // The same since goes to each offset in the list, so strings added in different versions need
  // separate calls, as the last two of FormattingSlot2Record do with 108 and 112.
  Rows& S(std::initializer_list<uint16_t> at, uint16_t since = 0) {
    for (uint16_t a : at) add({Kind::String, a, 4, a, 4}, since);
    return *this;
  }
  Rows& SEmptyNull(uint16_t at) { return add({Kind::StringEmptyNull, at, 4, at, 4}); }
  // InitRecord passes 125 for the pointer at 0x7c (124): a record with a declared size of 124 ends
  // just before the pointer and gets the temporary directory.
  Rows& SOrTempDir(uint16_t at, uint16_t since) { return add({Kind::StringOrTempDir, at, 4, at, 4}, since); }
  // Each 8-bit character takes a 16-bit unit, so 32 host bytes give 64 Unicode bytes. The doubled
  // width must fit in 8 bits, which limits a name to 127 bytes.
  Rows& Name(uint16_t at, uint16_t to, uint8_t bytes) {
    return add({Kind::Name, at, bytes, to, static_cast<uint8_t>(2 * bytes)});
  }
  // The kind says under which condition the pointer is followed, and TreatmentFits expects a
  // different rule flag for each of the three nested kinds.
  Rows& N(uint16_t at, T type, Kind kind = Kind::Nested) {
    Field f{kind, at, 4, at, 4};
    f.type = type;
    return add(f);
  }
  // Unlike a kind-selected value, the flag at flagAt only decides whether the record is read at
  // all; its type stays the same.
  Rows& Flagged(uint16_t at, uint16_t flagAt, T type) {
    Field f{Kind::FlaggedNested, at, 4, at, 4};
    f.type = type; f.ref = flagAt;
    return add(f);
  }
  // The count may lie before or after the pointer: GridRowRecord has the pointer at 0x08 and its
  // count at 0x14. A conditionAt of 0 means no condition, so offset 0 can't serve as one.
  // InitRecord's array at 0x56 takes its count from 0x3c and its condition from 0x3e.
  Rows& A(uint16_t at, uint16_t countAt, T type, uint8_t flags = 0, uint16_t conditionAt = 0) {
    Field f{Kind::Array, at, 4, at, 4};
    f.type = type; f.ref = countAt; f.flags = flags; f.condition = conditionAt;
    return add(f);
  }
  Rows& Numbers(uint16_t at, uint16_t countAt, uint8_t element, uint8_t flags = 0) {
    Field f{Kind::Numbers, at, 4, at, 4};
    f.ref = countAt; f.element = element; f.flags = flags;
    return add(f);
  }
  // Names one kind that must translate to a record of this type. Other kinds of the same value
  // aren't described here, so the comparison says nothing about them.
  Rows& KindValue(uint16_t at, uint16_t kindAt, uint16_t kind, T type) {
    Field f{Kind::KindValue, at, 4, at, 4};
    f.ref = kindAt; f.translatedKind = kind; f.type = type;
    return add(f);
  }
  Rows& Z(uint16_t at, uint8_t width) { return add({Kind::Zero, at, width, at, width}); }
  // The Unicode width of 0 marks host bytes with no counterpart, yet the Unicode offset is still
  // set to the host offset and still compared, so the rule must give the same one.
  Rows& NotRead(uint16_t at, uint8_t width) { return add({Kind::Zero, at, width, at, 0}); }
  // The marker offset and the host width of 0 make Holding search by Unicode offset.
  // DeviceModeRecord uses this for the 24 bytes from 0xbc to its end at 212.
  Rows& UnicodeZero(uint16_t to, uint8_t width) { return add({Kind::Zero, kUnicodeOnly, 0, to, width}); }
  // The Unicode bytes end up null as they do after Z, but the rule must use the owned-block
  // treatment, so the two aren't interchangeable.
  Rows& OwnedNull(uint16_t at) { return add({Kind::OwnedNull, at, 4, at, 4}); }
  Rows& UnicodeOwnedNull(uint16_t to) { return add({Kind::OwnedNull, kUnicodeOnly, 0, to, 4}); }
  // The initialiser goes by position, so adding or reordering members of Field would shift these
  // zeros and could put the flag in the wrong member. The flag is needed: without it TreatmentFits
  // rejects this kind whatever the rule.
  Rows& Described(uint16_t at) { return add({Kind::DescribedValue, at, 4, at, 4, T::Count, 0, 0, 0, 0, 0, kHandWritten}); }
  // The last row goes to `to` in the Unicode record.
  Rows& Moved(uint16_t to) { l_.fields.back().to = to; return *this; }
  // The last row is written by a hand-written step of its description.
  Rows& ByHand() { l_.fields.back().flags |= kHandWritten; return *this; }
  // The implicit conversion lets a finished chain stand directly as an element of the vector in
  // Build. It copies the layout, so the temporary Rows may go away afterwards.
  operator Layout() const { return l_; }

 private:
  // This overwrites f.since, so a value set on the field beforehand is lost; a caller has to pass
  // it as the argument.
  Rows& add(Field f, uint16_t since = 0) {
    f.since = since;
    l_.fields.push_back(f);
    return *this;
  }
  Layout l_;
};

// Rows within a layout may come in any order as far as the comparison goes, but Moved and ByHand
// act on the row just before them and must stay next to it.
std::vector<Layout> Build() {
  std::vector<Layout> all = {
      // ---- the initialisation record ----
      Rows(T::InitRecord, "InitRecord", 128, 128)
          .sizeField(0)  // the declared size
          .P(0x02, 4).S({0x06, 0x0a, 0x0e}).P(0x12, 2).S({0x14, 0x18, 0x1c}).N(0x20, T::DeviceModeRecord)
          .P16({0x24, 0x26, 0x28, 0x2a, 0x2c, 0x2e}).Z(0x30, 4).N(0x34, T::TaggedValueRecord)
          .N(0x38, T::TaggedValueRecord).Count(0x3c, 2).Z(0x3e, 4).Count(0x42, 2).Z(0x44, 4).Count(0x48, 2)
          .A(0x4a, 0x48, T::InitEntryRecord).N(0x4e, T::StringPairRecord).P(0x52, 4)
          .A(0x56, 0x3c, T::ValueSlotRecord, 0, 0x3e).A(0x5a, 0x42, T::ValueSlotRecord, 0, 0x44)
          .P32({0x5e, 0x62, 0x66}).N(0x6a, T::RefListRecord).P(0x6e, 4).P(0x72, 2).S({0x74}).Z(0x78, 4)
          .SOrTempDir(0x7c, 125),
      // ---- tagged values and small records ----
      Rows(T::TaggedValueRecord, "TaggedValueRecord", 24, 24)
          .P(0x02, 4).S({0x06}).KindAt(0x0a).KindValue(0x0c, 0x0a, 1, T::TaggedStringRecord).P(0x10, 2).P(0x12, 2)
          .Widened(0x14, 0x12, 24, false),
      Rows(T::TaggedStringRecord, "TaggedStringRecord", 14, 14).P(0x02, 4).S({0x06}).P(0x0a, 4),
      Rows(T::ValueLinkRecord, "ValueLinkRecord", 12, 12).P(0x02, 4).P(0x06, 2).N(0x08, T::TaggedValueRecord),
      Rows(T::ValueLinkExRecord, "ValueLinkExRecord", 24, 24)
          .P(0x02, 4).P(0x06, 2).N(0x08, T::TaggedValueRecord).P16({0x0c, 0x0e}).P32({0x10, 0x14}),
      Rows(T::ValueSlotRecord, "ValueSlotRecord", 12, 12).P(0x02, 4).N(0x06, T::TaggedValueRecord).P(0x0a, 2),
      Rows(T::StringPairRecord, "StringPairRecord", 24, 24)
          .P(0x02, 4).S({0x06, 0x0a}).P16({0x0e, 0x10, 0x12, 0x14, 0x16}),
      Rows(T::DeviceModeRecord, "DEVMODEA", 124, 212)
          .noSizeField()
          .Name(0x00, 0x00, 32)
          .P(0x20, 2).Moved(0x40).P(0x22, 2).Moved(0x42).P(0x24, 2).Moved(0x44).P(0x26, 2).Moved(0x46)
          .P(0x28, 4).Moved(0x48)
          .P(0x2c, 26).Moved(0x4c)  // thirteen 16-bit fields, dmOrientation to dmCollate
          .Name(0x46, 0x66, 32)
          .P(0x66, 2).Moved(0xa6)
          .P(0x68, 4).Moved(0xa8).P(0x6c, 4).Moved(0xac).P(0x70, 4).Moved(0xb0).P(0x74, 4).Moved(0xb4)
          .P(0x78, 4).Moved(0xb8)
          .UnicodeZero(0xbc, 24),
      // ---- entries, references, texts ----
      Rows(T::InitEntryRecord, "InitEntryRecord", 30, 30)
          .P(0x02, 4).KindAt(0x06).KindValue(0x08, 0x06, 3, T::EntryDetailRecord).N(0x0c, T::GroupTextsRecord)
          .Count(0x10, 2).A(0x12, 0x10, T::ObjectGroupRecord).N(0x16, T::RefListHolderRecord)
          .N(0x1a, T::RefListRecord),
      Rows(T::EntryDetailRecord, "EntryDetailRecord", 38, 38)
          .P(0x02, 4).P(0x06, 2).P(0x08, 4).P16({0x0c, 0x0e, 0x10, 0x12, 0x14, 0x16, 0x18}).S({0x1a, 0x1e})
          .N(0x22, T::GridObjectRecord, Kind::NestedChecked),
      Rows(T::GroupTextsRecord, "GroupTextsRecord", 86, 92, 0x58)
          .P32({0x02, 0x06, 0x0a, 0x0e, 0x12, 0x16, 0x1a, 0x1e, 0x22, 0x26, 0x2a})
          .S({0x2e, 0x32, 0x36, 0x3a, 0x3e, 0x42, 0x46, 0x4a, 0x4e, 0x52}),
      Rows(T::ObjectGroupRecord, "ObjectGroupRecord", 22, 28, 0x18)
          .P(0x02, 4).P(0x06, 2).N(0x08, T::GroupTextsRecord).Count(0x0c, 2).A(0x0e, 0x0c, T::ObjectRecord)
          .N(0x12, T::RefListRecord, Kind::NestedIfTrusted),
      Rows(T::RefListHolderRecord, "RefListHolderRecord", 12, 12).P(0x02, 4).P(0x06, 2).N(0x08, T::RefListRecord),
      Rows(T::RefListRecord, "RefListRecord", 22, 22)
          .P32({0x02, 0x06}).S({0x0a}).Count(0x0e, 4).A(0x12, 0x0e, T::RefEntryRecord, kWideCount),
      Rows(T::RefEntryRecord, "RefEntryRecord", 26, 26)
          .P(0x02, 4).N(0x06, T::ObjectRecord).S({0x0a}).SEmptyNull(0x0e).SEmptyNull(0x12).P16({0x16, 0x18}),
      Rows(T::ServiceTextsRecord, "ServiceTextsRecord", 56, 56)
          .S({0x02, 0x06}).P(0x0a, 4).S({0x0e, 0x12, 0x16, 0x1a}).P(0x1e, 2).S({0x20, 0x24, 0x28, 0x2c, 0x30})
          .P(0x34, 4),
      // ---- objects ----
      Rows(T::ObjectRecord, "ObjectRecord", 52, 56, 0x34)
          .P(0x02, 4).P16({0x06, 0x08, 0x0a, 0x0c}).N(0x0e, T::ObjectTextsRecord).N(0x12, T::ObjectAttributesRecord)
          .KindAt(0x16).KindValue(0x18, 0x16, 2, T::TextObjectRecord).N(0x1c, T::RefListRecord).S({0x20})
          .Widened(0x24, 0x06, 40, true).Widened(0x28, 0x08, 40, true).Widened(0x2c, 0x0a, 40, true)
          .Widened(0x30, 0x0c, 40, true),
      Rows(T::ObjectTextsRecord, "ObjectTextsRecord", 80, 84, 0x50)
          .P32({0x02, 0x06}).S({0x0a}).P(0x0e, 2).S({0x10}).P(0x14, 2).S({0x16}).P(0x1a, 4).S({0x1e}).P(0x22, 4)
          .S({0x26}).P(0x2a, 4).S({0x2e, 0x32, 0x36, 0x3a, 0x3e}).P(0x42, 2).S({0x44}).OwnedNull(0x48)
          .OwnedNull(0x4c),
      Rows(T::ObjectAttributesRecord, "ObjectAttributesRecord", 70, 76, 0x48)
          .P(0x02, 4).P16({0x06, 0x08, 0x0a, 0x0c}).P32({0x0e, 0x12, 0x16, 0x1a, 0x1e})
          .S({0x22, 0x26, 0x2a, 0x2e, 0x32, 0x36, 0x3a, 0x3e, 0x42}),
      Rows(T::GridObjectRecord, "GridObjectRecord", 72, 76, 0x48)
          .P(0x02, 4).Count(0x06, 2).A(0x08, 0x06, T::GridGroupRecord).Count(0x0c, 2)
          .A(0x0e, 0x0c, T::GridGroupRecord).Z(0x12, 4).Count(0x16, 2).A(0x18, 0x16, T::TaggedValueRecord)
          .P(0x1c, 4).Count(0x20, 2).Numbers(0x22, 0x20, 4, kWithArray).P(0x26, 4)
          .Flagged(0x2a, 0x26, T::ObjectRecord).P(0x2e, 4).P(0x32, 4, 54).P(0x36, 4, 54).P(0x3a, 4, 62)
          .P(0x3e, 4, 62).P(0x42, 2, 62).P(0x44, 4, 62),
      // ---- grids ----
      Rows(T::GridRecord, "GridRecord", 46, 46)
          .P(0x02, 4).Count(0x06, 2).ByHand().Count(0x08, 2).ByHand().A(0x0a, 0x06, T::GridRowRecord).ByHand()
          .Count(0x0e, 2).A(0x10, 0x0e, T::GridObjectListRecord).P(0x14, 2).P32({0x16, 0x1a})
          .Count(0x1e, 2).Count(0x20, 2).Numbers(0x22, 0x1e, 2).Numbers(0x26, 0x20, 2).P(0x2a, 4, 46),
      Rows(T::GridObjectListRecord, "GridObjectListRecord", 12, 12)
          .P(0x02, 4).Count(0x06, 2).A(0x08, 0x06, T::ObjectRecord, kNullKept),
      Rows(T::GridRowRecord, "GridRowRecord", 24, 24)
          .P(0x02, 4).P(0x06, 2).A(0x08, 0x14, T::GridCellRecord, kWideCount | kNullKept).ByHand().P(0x0c, 4)
          .P(0x10, 2).P(0x12, 2, 20).Count(0x14, 4).ByHand(),
      Rows(T::GridCellRecord, "GridCellRecord", 34, 34)
          .P(0x02, 4).P16({0x06, 0x08, 0x0a, 0x0c}).N(0x0e, T::ObjectRecord).Described(0x12)
          .Widened(0x16, 0x06, 26, true).P(0x1a, 4).P(0x1e, 2).P(0x20, 2, 34),
      Rows(T::GridGroupRecord, "GridGroupRecord", 28, 28)
          .P(0x02, 4).N(0x06, T::TaggedValueRecord).P16({0x0a, 0x0c, 0x0e}).P(0x10, 4).Z(0x14, 8),
      // ---- object payloads and texts ----
      Rows(T::EmbeddedInitRecord, "EmbeddedInitRecord", 18, 24, 0x14)
          .P(0x02, 4).N(0x06, T::InitRecord).P(0x0a, 4).N(0x0e, T::FontRecord),
      Rows(T::ValueObjectRecord, "ValueObjectRecord", 18, 24, 0x14)
          .P(0x02, 4).N(0x06, T::FontRecord).N(0x0a, T::FormattingRecord).N(0x0e, T::TaggedValueRecord),
      Rows(T::TextObjectRecord, "TextObjectRecord", 20, 24, 0x14)
          .P(0x02, 4).Count(0x06, 2).A(0x08, 0x06, T::TextParagraphRecord).P32({0x0c, 0x10}),
      Rows(T::TextParagraphRecord, "TextParagraphRecord", 26, 26)
          .P(0x02, 4).P16({0x06, 0x08, 0x0a, 0x0c}).Count(0x0e, 2).A(0x10, 0x0e, T::TextElementRecord).P(0x14, 2)
          .P(0x16, 4),
      Rows(T::TextElementRecord, "TextElementRecord", 12, 12)
          .P(0x02, 4).KindAt(0x06).KindValue(0x08, 0x06, 0, T::TextRunRecord),
      Rows(T::TextRunRecord, "TextRunRecord", 14, 14).P(0x02, 4).N(0x06, T::FontRecord).S({0x0a}),
      // ---- fonts and formatting ----
      Rows(T::FontRecord, "FontRecord", 82, 120, 0x74)
          .sizeField(114)
          .P(0x02, 4).P32({0x06, 0x0a, 0x0e, 0x12, 0x16})  // lfHeight to lfWeight
          .P(0x1a, 1).P(0x1b, 1).P(0x1c, 1).P(0x1d, 1).P(0x1e, 1).P(0x1f, 1).P(0x20, 1).P(0x21, 1)
          .Name(0x22, 0x22, 32)
          .P(0x42, 4).Moved(0x62).P(0x46, 4).Moved(0x66).S({0x4a}).Moved(0x6a).P(0x4e, 4).Moved(0x6e),
      Rows(T::FormattingRecord, "FormattingRecord", 34, 40, 0x24)
          .P(0x02, 4).N(0x06, T::FormattingSlot1Record).N(0x0a, T::FormattingSlot2Record)
          .N(0x0e, T::FormattingSlot3Record).N(0x12, T::FormattingSlot4Record).N(0x16, T::FormattingSlot5Record)
          .N(0x1a, T::FormattingSlot6Record).N(0x1e, T::FormattingSlot7Record),
      Rows(T::FormattingSlot1Record, "FormattingSlot1Record", 18, 18).P32({0x02, 0x06}).S({0x0a}).P(0x0e, 4),
      Rows(T::FormattingSlot2Record, "FormattingSlot2Record", 112, 112)
          .P32({0x02, 0x06}).S({0x0a}).P(0x0e, 2).S({0x10}).P(0x14, 4).S({0x18}).P(0x1c, 4).S({0x20}).P(0x24, 2)
          .S({0x26}).P(0x2a, 2).S({0x2c}).P(0x30, 2).S({0x32}).P(0x36, 4).S({0x3a}).P(0x3e, 2)
          .S({0x40, 0x44, 0x48, 0x4c, 0x50, 0x54, 0x58}).P(0x5c, 4).S({0x60}).Z(0x64, 4).S({0x68}, 108)
          .S({0x6c}, 112),
      Rows(T::FormattingSlot3Record, "FormattingSlot3Record", 16, 12)
          .sizeField(12)
          .NotRead(0x02, 2).P(0x04, 4).Moved(0x02).P(0x08, 2).Moved(0x06).NotRead(0x0a, 6).UnicodeOwnedNull(0x08),
      Rows(T::FormattingSlot4Record, "FormattingSlot4Record", 82, 82)
          .P(0x02, 4).P(0x06, 2).S({0x08}).P(0x0c, 2).S({0x0e}).P(0x12, 2).S({0x14}).P(0x18, 2).S({0x1a})
          .P(0x1e, 2).S({0x20}).P(0x24, 2).S({0x26}).S({0x2a, 0x2e, 0x32, 0x36, 0x3a, 0x3e}).S({0x42}, 70)
          .Z(0x46, 4).S({0x4a}, 78).Z(0x4e, 4),
      Rows(T::FormattingSlot5Record, "FormattingSlot5Record", 68, 68)
          .P(0x02, 4).P(0x06, 2).S({0x08}).P(0x0c, 2).S({0x0e}).P(0x12, 2).S({0x14}).P(0x18, 2).S({0x1a})
          .P(0x1e, 2).S({0x20}).S({0x24, 0x28, 0x2c, 0x30, 0x34, 0x38, 0x3c, 0x40}),
      Rows(T::FormattingSlot6Record, "FormattingSlot6Record", 20, 20).P(0x02, 4).P(0x06, 2).S({0x08, 0x0c, 0x10}),
      Rows(T::FormattingSlot7Record, "FormattingSlot7Record", 44, 44)
          .P32({0x02, 0x06}).S({0x0a}).P(0x0e, 2).S({0x10}).P(0x14, 2).S({0x16}).P(0x1a, 2).S({0x1c}).P(0x20, 2)
          .S({0x22}).P(0x26, 2).S({0x28}),
  };
  return all;
}

}  // namespace

const std::vector<Layout>& All() {
  // Built on the first call and kept until the program ends, so the references that All and Of
  // hand out stay valid. The table is const because callers share it.
  static const std::vector<Layout> all = Build();
  return all;
}

const Layout& Of(RecordType type) {
  for (const Layout& l : All())
    if (l.type == type) return l;
  std::abort();  // every type has a layout: layout_table_test checks it
}


// ---- The descriptions against the layouts. ---------------------------------------------

namespace {
namespace tr = tgz::translation;
using tr::FieldRule;
using tr::RecordDescription;
using tr::Treatment;

// The rule whose bytes hold the field: in the host record, or in the Unicode record for a
// field that only the Unicode form has.
const FieldRule* Holding(const RecordDescription& d, const Field& f, std::size_t* index) {
  // The first rule that covers the whole field wins. A rule at 0x24 with width 12 ends at 0x30 and
  // so holds the 16-bit fields from 0x24 to 0x2e. A field that sticks out of a rule by even one
  // byte isn't held by it. A second rule over the same bytes is never returned and later shows up
  // as unmatched.
  for (std::size_t i = 0; i < d.ruleCount; ++i) {
    const FieldRule& r = d.rules[i];
    // The width test keeps the two searches apart: a Unicode-only field can match only a rule
    // without host bytes, and a host field only a rule that has some.
    const bool holds = f.at == kUnicodeOnly
                           ? r.width == 0 && r.to <= f.to && f.to + f.unicodeWidth <= r.to + r.unicodeWidth
                           : r.width != 0 && r.at <= f.at && f.at + f.width <= r.at + r.width;
    if (holds) {
      *index = i;
      return &r;
    }
  }
  return nullptr;
}

// The treatments that carry out a field of this kind.
bool TreatmentFits(const Field& f, const FieldRule& r) {
  using Tm = Treatment;
  // The flag permits a custom rule but doesn't demand one: with another treatment the field goes
  // on to the switch and is judged by its kind.
  if ((f.flags & kHandWritten) && r.treatment == Tm::Custom) return true;
  switch (f.kind) {
    case Kind::Plain: return r.treatment == Tm::Copy;
    case Kind::Widened: return r.treatment == Tm::Widen16;
    case Kind::Count: return r.treatment == Tm::Copy || r.treatment == Tm::NotCarried;  // or its array writes it
    case Kind::KindField: return r.treatment == Tm::Copy;
    // The two string kinds differ only in this flag, so a rule that turns empty strings into null
    // fails here and one that doesn't fails in the next case.
    case Kind::String: return r.treatment == Tm::String && !(r.flags & tr::kEmptyIsNull);
    case Kind::StringEmptyNull: return r.treatment == Tm::String && (r.flags & tr::kEmptyIsNull);
    case Kind::StringOrTempDir: return r.treatment == Tm::StringOrTempDir;
    case Kind::Name: return r.treatment == Tm::InlineName;
    // The flags must match exactly in the nested cases, so a rule with an extra guard fails as
    // surely as one that lacks its guard.
    case Kind::Nested: return r.treatment == Tm::Nested && r.flags == 0;
    case Kind::NestedChecked: return r.treatment == Tm::Nested && r.flags == tr::kCheckedPointer;
    case Kind::NestedIfTrusted: return r.treatment == Tm::Nested && r.flags == tr::kOnlyAboveInterface;
    case Kind::FlaggedNested: return r.treatment == Tm::FlaggedNested;
    case Kind::Array: return r.treatment == Tm::Array;
    case Kind::Numbers: return r.treatment == Tm::NumberArray;
    case Kind::KindValue: return r.treatment == Tm::KindValue;
    // Three treatments leave zeros, and the kind doesn't tell them apart; the byte ranges compared
    // in Disagreement do that part.
    case Kind::Zero: return r.treatment == Tm::NotCarried || r.treatment == Tm::NotRead || r.treatment == Tm::UnicodeZero;
    case Kind::OwnedNull: return r.treatment == Tm::OwnedBlock;
    case Kind::DescribedValue: return false;  // hand-written only
  }
  return false;
}

// What is wrong with the rule that holds the field, or empty.
std::string Disagreement(const Field& f, const FieldRule& r) {
  // Findings are collected rather than returned at the first one, so a single message can show a
  // wrong treatment together with a wrong offset.
  std::ostringstream s;
  if (!TreatmentFits(f, r)) s << " treatment " << static_cast<int>(r.treatment);
  // A plain field may lie inside a run of plain values copied as one block.
  const bool inRun = f.kind == Kind::Plain && r.treatment == Treatment::Copy;
  // Inside a run only the distance between the host and Unicode offsets has to agree.
  // DeviceModeRecord moves 0x22 to 0x42; a rule from 0x20 to 0x40 has the same shift of 0x20 and
  // puts the field at 0x42 too. The width must also be the same in both forms, as a block copy
  // can't change it.
  if (inRun) {
    if (r.to - r.at != f.to - f.at || f.unicodeWidth != f.width) s << " moved to " << r.to - r.at + f.at;
  } else {
    // Fields other than plain copies need a rule of exactly their own bytes, so a count swallowed
    // by a larger copied run is reported. The unary plus prints the 8-bit width as a number and
    // not as a character.
    if (f.at != kUnicodeOnly && (r.at != f.at || r.width != f.width)) s << " host bytes " << r.at << "+" << +r.width;
    if (r.to != f.to || r.unicodeWidth != f.unicodeWidth) s << " Unicode bytes " << r.to << "+" << +r.unicodeWidth;
  }
  // A rule has one since for all its bytes, so a run can't join fields of different versions. In
  // GridCellRecord the field at 0x1e is always read and the one at 0x20 only from size 34, so one
  // rule over both would disagree with one of them.
  if (r.since != f.since) s << " read from declared size " << r.since;
  if (r.treatment == Treatment::Custom) return s.str();  // its references are its own
  switch (f.kind) {
    case Kind::Widened:
      if (r.ref != f.ref) s << " widens " << r.ref;
      // The layout flags and the engine's flags are separate sets of bits, so each side is reduced
      // to true or false before comparing; the raw values needn't be equal. The same holds for the
      // flag checks below.
      if (!!(r.flags & tr::kSignExtend) != !!(f.flags & kSigned)) s << " sign";
      break;
    case Kind::Nested:
    case Kind::NestedChecked:
    case Kind::NestedIfTrusted:
    case Kind::FlaggedNested:
      if (r.type != f.type) s << " nests " << tr::TypeName(r.type);
      // Only the flagged kind has a reference here; for the other nested kinds ref keeps its
      // default and isn't compared.
      if (f.kind == Kind::FlaggedNested && r.ref != f.ref) s << " flag at " << r.ref;
      break;
    case Kind::Array:
      if (r.type != f.type) s << " holds " << tr::TypeName(r.type);
      if (r.ref != f.ref) s << " count at " << r.ref;
      if (r.condition != f.condition) s << " condition at " << r.condition;
      if (!!(r.flags & tr::kCountIsWide) != !!(f.flags & kWideCount)) s << " count width";
      if (!!(r.flags & tr::kNullElementKept) != !!(f.flags & kNullKept)) s << " null elements";
      break;
    case Kind::Numbers:
      if (r.ref != f.ref) s << " count at " << r.ref;
      if (r.elementBytes != f.element) s << " numbers of " << +r.elementBytes << " bytes";
      if (!!(r.flags & tr::kCountIsWide) != !!(f.flags & kWideCount)) s << " count width";
      if (!!(r.flags & tr::kCountWithArray) != !!(f.flags & kWithArray)) s << " count with the array";
      break;
    case Kind::KindValue: {
      if (r.ref != f.ref) s << " kind at " << r.ref;
      // Only the kind named in the layout is looked up. For InitEntryRecord's value at 0x08 that
      // is kind 3, which must lead to an EntryDetailRecord, whether the rule treats the kind as
      // translated or as required.
      const tr::KindRule k = r.kinds->Find(f.translatedKind);
      const bool translated = k.treatment == tr::KindTreatment::Translated || k.treatment == tr::KindTreatment::Required;
      if (!translated || k.type != f.type) s << " kind " << f.translatedKind << " is not a " << tr::TypeName(f.type);
      break;
    }
    // The remaining kinds refer to no other field or type, so treatment, bytes and since are all
    // there is to compare.
    default:
      break;
  }
  return s.str();
}

}  // namespace

// Compares fields only; the record sizes, the size field and the host link of the layout aren't
// looked at here.
std::string Disagreements(const Layout& l) {
  const RecordDescription& d = tr::DescriptionOf(l.type);
  std::ostringstream out;
  // Holds rule indices without duplicates, because several plain fields may share one run and the
  // rule must still count once.
  std::set<std::size_t> matched;
  for (const Field& f : l.fields) {
    std::size_t index = 0;
    const FieldRule* r = Holding(d, f, &index);
    if (!r) {
      // Offsets are printed in decimal, so 0x4a in the table appears as 74. A Unicode-only field
      // shows its Unicode offset, since its host offset is just a marker.
      out << "[no rule holds the field at " << (f.at == kUnicodeOnly ? f.to : f.at) << "]";
      continue;
    }
    // A rule counts as matched even when it disagrees with the field, so one mistake isn't
    // reported again as a rule without a field.
    matched.insert(index);
    const std::string wrong = Disagreement(f, *r);
    if (!wrong.empty()) out << "[the rule for the field at host " << f.at << ", Unicode " << f.to << ":" << wrong << "]";
  }
  // This is the check in the other direction: with 9 matched indices and a ruleCount of 10, one
  // rule covers bytes that the table doesn't list as a field. The message doesn't say which.
  if (matched.size() != d.ruleCount) out << "[rules that hold no field of the layout]";
  return out.str();
}

}  // namespace tgztest::layouts
