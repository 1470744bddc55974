// Object records with their text and attribute records, and the grid-defining object.
#include "translation/descriptions.h"

namespace tgz::translation::descriptions {
namespace {

using RT = RecordType;
using KT = KindTreatment;

// Required payloads are translated even from a null pointer, whose null result fails the
// object: an object of kind 0, 2, 6 or 7 must carry its payload.
constexpr KindRule kObjectKindRules[] = {
    {0, KT::Required, RT::ValueObjectRecord},
    {1, KT::Shared, RT::Count},
    {2, KT::Required, RT::TextObjectRecord},
    {5, KT::Shared, RT::Count},
    {6, KT::Required, RT::EmbeddedInitRecord},
    {7, KT::Required, RT::GridObjectRecord},
    {8, KT::Shared, RT::Count},
    {9, KT::Shared, RT::Count},
    // 3, 4 and above 9: dropped
};
constexpr KindTable kObjectKinds = Kinds(kObjectKindRules);

constexpr FieldRule kObject[] = {
    Copy32(0x02),
    Copy16(0x06),  // four signed 16-bit values
    Copy16(0x08),
    Copy16(0x0a),
    Copy16(0x0c),
    Nested(0x0e, RT::ObjectTextsRecord),
    Nested(0x12, RT::ObjectAttributesRecord),
    Copy16(0x16),  // kind
    KindValue(0x18, 0x16, kObjectKinds),
    Nested(0x1c, RT::RefListRecord),
    String(0x20),
    // the same four values in 32 bits; records older than 40 bytes carry only the 16-bit ones
    Widen16To32(0x24, 0x06, 40, true),
    Widen16To32(0x28, 0x08, 40, true),
    Widen16To32(0x2c, 0x0a, 40, true),
    Widen16To32(0x30, 0x0c, 40, true),
};
constexpr RecordDescription kObjectD = Describe("ObjectRecord", 52, 56, 52, 0x34, kObject);
static_assert(LayoutHolds(kObjectD));

constexpr FieldRule kObjectTexts[] = {
    Copy32(0x02),
    Copy32(0x06),
    String(0x0a),
    Copy16(0x0e),
    String(0x10),
    Copy16(0x14),
    String(0x16),
    Copy32(0x1a),
    String(0x1e),
    Copy32(0x22),
    String(0x26),
    Copy32(0x2a),
    String(0x2e), String(0x32), String(0x36), String(0x3a), String(0x3e),
    Copy16(0x42),
    String(0x44),
    OwnedBlock(0x48),  // never filled, released with the record
    OwnedBlock(0x4c),
};
constexpr RecordDescription kObjectTextsD = Describe("ObjectTextsRecord", 80, 84, 80, 0x50, kObjectTexts);
static_assert(LayoutHolds(kObjectTextsD));

constexpr FieldRule kObjectAttributes[] = {
    Copy32(0x02),
    Copy16(0x06), Copy16(0x08), Copy16(0x0a), Copy16(0x0c),
    Copy32(0x0e), Copy32(0x12), Copy32(0x16), Copy32(0x1a), Copy32(0x1e),
    String(0x22), String(0x26), String(0x2a), String(0x2e), String(0x32),
    String(0x36), String(0x3a), String(0x3e), String(0x42),
};
constexpr RecordDescription kObjectAttributesD = Describe("ObjectAttributesRecord", 70, 76, 70, 0x48, kObjectAttributes);
static_assert(LayoutHolds(kObjectAttributesD));

constexpr FieldRule kGridObject[] = {
    Copy32(0x02),
    Copy16(0x06),  // count of the first group array
    Array(0x08, 0x06, RT::GridGroupRecord),
    Copy16(0x0c),  // count of the second group array
    Array(0x0e, 0x0c, RT::GridGroupRecord),
    NotCarried(0x12, 4),
    Copy16(0x16),  // count of the value array
    Array(0x18, 0x16, RT::TaggedValueRecord),
    Copy32(0x1c),
    CountWrittenByArray(0x20, 2),  // zero unless the numbers were copied
    NumberArray(0x22, 0x20, 4, kCountWithArray),
    Copy32(0x26),  // flag: 0x2a holds an object; zero leaves 0x2a unread
    FlaggedNested(0x2a, 0x26, RT::ObjectRecord),
    Copy32(0x2e),
    CopySince(0x32, 4, 54),
    CopySince(0x36, 4, 54),
    CopySince(0x3a, 4, 62),
    CopySince(0x3e, 4, 62),
    CopySince(0x42, 2, 62),
    CopySince(0x44, 4, 62),
};
constexpr RecordDescription kGridObjectD = Describe("GridObjectRecord", 72, 76, 72, 0x48, kGridObject);
static_assert(LayoutHolds(kGridObjectD));

}  // namespace

const RecordDescription ObjectRecord = kObjectD;
const RecordDescription ObjectTextsRecord = kObjectTextsD;
const RecordDescription ObjectAttributesRecord = kObjectAttributesD;
const RecordDescription GridObjectRecord = kGridObjectD;

}  // namespace tgz::translation::descriptions
