// The records below InitRecord's entry array, the reference lists that link records to
// objects, and the texts record that host services return.
#include "translation/descriptions.h"

namespace tgz::translation::descriptions {
namespace {

using RT = RecordType;
using KT = KindTreatment;

constexpr KindRule kInitEntryKindRules[] = {
    {0, KT::OwnedCopy8, RT::Count},  // an 8-byte value, copied byte for byte
    {7, KT::OwnedCopy8, RT::Count},
    {2, KT::Translated, RT::ValueLinkExRecord},
    {4, KT::Translated, RT::ValueLinkExRecord},
    {3, KT::Translated, RT::EntryDetailRecord},
    // 1, 5, 6 and above 7: dropped
};
constexpr KindTable kInitEntryKinds = Kinds(kInitEntryKindRules);

constexpr FieldRule kInitEntry[] = {
    Copy32(0x02),
    Copy16(0x06),  // kind
    KindValue(0x08, 0x06, kInitEntryKinds),
    Nested(0x0c, RT::GroupTextsRecord),
    Copy16(0x10),  // count of the group array
    Array(0x12, 0x10, RT::ObjectGroupRecord),
    Nested(0x16, RT::RefListHolderRecord),
    Nested(0x1a, RT::RefListRecord),
};
constexpr RecordDescription kInitEntryD = Describe("InitEntryRecord", 30, 30, 30, kNoHostLink, kInitEntry);
static_assert(LayoutHolds(kInitEntryD));

constexpr FieldRule kEntryDetail[] = {
    Copy32(0x02),
    Copy16(0x06),
    Copy32(0x08),
    Copy16(0x0c), Copy16(0x0e), Copy16(0x10), Copy16(0x12), Copy16(0x14), Copy16(0x16), Copy16(0x18),
    String(0x1a),
    String(0x1e),
    // Up to interface value 0x80000 the pointer is used only when 72 readable bytes with a
    // size field of 72 stand behind it; otherwise it is ignored without failing.
    NestedChecked(0x22, RT::GridObjectRecord),
};
constexpr RecordDescription kEntryDetailD = Describe("EntryDetailRecord", 38, 38, 38, kNoHostLink, kEntryDetail);
static_assert(LayoutHolds(kEntryDetailD));

constexpr FieldRule kGroupTexts[] = {
    Copy32(0x02), Copy32(0x06), Copy32(0x0a), Copy32(0x0e), Copy32(0x12), Copy32(0x16),
    Copy32(0x1a), Copy32(0x1e), Copy32(0x22), Copy32(0x26), Copy32(0x2a),
    String(0x2e), String(0x32), String(0x36), String(0x3a), String(0x3e),
    String(0x42), String(0x46), String(0x4a), String(0x4e), String(0x52),
};
constexpr RecordDescription kGroupTextsD = Describe("GroupTextsRecord", 86, 92, 86, 0x58, kGroupTexts);
static_assert(LayoutHolds(kGroupTextsD));

constexpr FieldRule kObjectGroup[] = {
    Copy32(0x02),
    Copy16(0x06),
    Nested(0x08, RT::GroupTextsRecord),
    Copy16(0x0c),  // count of the object array
    Array(0x0e, 0x0c, RT::ObjectRecord),
    NestedOnlyAboveInterface(0x12, RT::RefListRecord),  // at 0x80000 and below never read
};
constexpr RecordDescription kObjectGroupD = Describe("ObjectGroupRecord", 22, 28, 22, 0x18, kObjectGroup);
static_assert(LayoutHolds(kObjectGroupD));

constexpr FieldRule kRefListHolder[] = {
    Copy32(0x02),
    Copy16(0x06),
    Nested(0x08, RT::RefListRecord),
};
constexpr RecordDescription kRefListHolderD = Describe("RefListHolderRecord", 12, 12, 12, kNoHostLink, kRefListHolder);
static_assert(LayoutHolds(kRefListHolderD));

constexpr FieldRule kRefList[] = {
    Copy32(0x02),
    Copy32(0x06),
    String(0x0a),
    Copy32(0x0e),  // count of the entry array, 32 bits
    Array(0x12, 0x0e, RT::RefEntryRecord, kCountIsWide),
};
constexpr RecordDescription kRefListD = Describe("RefListRecord", 22, 22, 22, kNoHostLink, kRefList);
static_assert(LayoutHolds(kRefListD));

constexpr FieldRule kRefEntry[] = {
    Copy32(0x02),
    Nested(0x06, RT::ObjectRecord),
    String(0x0a),             // an empty string stays an empty string
    StringEmptyIsNull(0x0e),
    StringEmptyIsNull(0x12),
    Copy16(0x16),
    Copy16(0x18),
};
constexpr RecordDescription kRefEntryD = Describe("RefEntryRecord", 26, 26, 26, kNoHostLink, kRefEntry);
static_assert(LayoutHolds(kRefEntryD));

constexpr FieldRule kServiceTexts[] = {
    String(0x02), String(0x06),
    Copy32(0x0a),
    String(0x0e), String(0x12), String(0x16), String(0x1a),
    Copy16(0x1e),
    String(0x20), String(0x24), String(0x28), String(0x2c), String(0x30),
    Copy32(0x34),
};
constexpr RecordDescription kServiceTextsD = Describe("ServiceTextsRecord", 56, 56, 56, kNoHostLink, kServiceTexts);
static_assert(LayoutHolds(kServiceTextsD));

}  // namespace

const RecordDescription InitEntryRecord = kInitEntryD;
const RecordDescription EntryDetailRecord = kEntryDetailD;
const RecordDescription GroupTextsRecord = kGroupTextsD;
const RecordDescription ObjectGroupRecord = kObjectGroupD;
const RecordDescription RefListHolderRecord = kRefListHolderD;
const RecordDescription RefListRecord = kRefListD;
const RecordDescription RefEntryRecord = kRefEntryD;
const RecordDescription ServiceTextsRecord = kServiceTextsD;

}  // namespace tgz::translation::descriptions
