// InitRecord: the host's initialisation record, root of the largest graph.
#include "translation/descriptions.h"

namespace tgz::translation::descriptions {
namespace {

using RT = RecordType;

// 128 bytes in both forms, no host link. The Unicode size field keeps the declared size.
constexpr FieldRule kInitRecord[] = {
    Copy32(0x02),
    String(0x06),
    String(0x0a),
    String(0x0e),
    Copy16(0x12),
    String(0x14),
    String(0x18),
    String(0x1c),
    Nested(0x20, RT::DeviceModeRecord),
    Copy16(0x24),
    Copy16(0x26),
    Copy16(0x28),
    Copy16(0x2a),
    Copy16(0x2c),
    Copy16(0x2e),
    NotCarried(0x30, 4),
    Nested(0x34, RT::TaggedValueRecord),
    Nested(0x38, RT::TaggedValueRecord),
    Copy16(0x3c),          // count of the first slot array
    NotCarried(0x3e, 4),   // condition of the first slot array: read, not carried
    Copy16(0x42),          // count of the second slot array
    NotCarried(0x44, 4),   // condition of the second slot array
    Copy16(0x48),          // count of the entry array
    Array(0x4a, 0x48, RT::InitEntryRecord),
    Nested(0x4e, RT::StringPairRecord),
    Copy32(0x52),
    ArrayIf(0x56, 0x3c, 0x3e, RT::ValueSlotRecord),
    ArrayIf(0x5a, 0x42, 0x44, RT::ValueSlotRecord),
    Copy32(0x5e),
    Copy32(0x62),
    Copy32(0x66),
    Nested(0x6a, RT::RefListRecord),
    Copy32(0x6e),
    Copy16(0x72),
    String(0x74),
    NotCarried(0x78, 4),
    StringOrTempDir(0x7c, 125),  // records of 124 bytes or less lack it: the temporary directory
};
constexpr RecordDescription kInit = Describe("InitRecord", 128, 128, kSizeFieldIsDeclared, kNoHostLink, kInitRecord);
static_assert(LayoutHolds(kInit) && kInit.unicodeSize == 128);

}  // namespace

const RecordDescription InitRecord = kInit;

}  // namespace tgz::translation::descriptions
