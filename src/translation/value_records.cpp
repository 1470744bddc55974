// Tagged values and the small records that InitRecord points to, and the device mode.
#include <windows.h>

#include <cstddef>

#include "translation/descriptions.h"

namespace tgz::translation::descriptions {
namespace {

using RT = RecordType;
using KT = KindTreatment;

constexpr KindRule kTaggedValueKindRules[] = {
    {1, KT::Translated, RT::TaggedStringRecord},
    {2, KT::Translated, RT::ValueLinkRecord},
    {3, KT::Dropped, RT::Count},
    {4, KT::Shared, RT::Count},
    {5, KT::Shared, RT::Count},
    {6, KT::Shared, RT::Count},
    // 0 and above 6: dropped
};
constexpr KindTable kTaggedValueKinds = Kinds(kTaggedValueKindRules);

constexpr FieldRule kTaggedValue[] = {
    Copy32(0x02),
    String(0x06),
    Copy16(0x0a),                       // kind
    KindValue(0x0c, 0x0a, kTaggedValueKinds),
    Copy16(0x10),                       // value type: 10 and 11 denote a text value
    Copy16(0x12),
    Widen16To32(0x14, 0x12, 24, false), // older records: the 16-bit value at 0x12
};
constexpr RecordDescription kTaggedValueD = Describe("TaggedValueRecord", 24, 24, 24, kNoHostLink, kTaggedValue);
static_assert(LayoutHolds(kTaggedValueD));

constexpr FieldRule kTaggedString[] = {
    Copy32(0x02),
    String(0x06),
    Copy32(0x0a),
};
constexpr RecordDescription kTaggedStringD = Describe("TaggedStringRecord", 14, 14, 14, kNoHostLink, kTaggedString);
static_assert(LayoutHolds(kTaggedStringD));

constexpr FieldRule kValueLink[] = {
    Copy32(0x02),
    Copy16(0x06),
    Nested(0x08, RT::TaggedValueRecord),
};
constexpr RecordDescription kValueLinkD = Describe("ValueLinkRecord", 12, 12, 12, kNoHostLink, kValueLink);
static_assert(LayoutHolds(kValueLinkD));

// A ValueLinkRecord and four plain fields; it owns only the nested value, as a link does.
constexpr FieldRule kValueLinkEx[] = {
    Copy32(0x02),
    Copy16(0x06),
    Nested(0x08, RT::TaggedValueRecord),
    Copy16(0x0c),
    Copy16(0x0e),
    Copy32(0x10),
    Copy32(0x14),
};
constexpr RecordDescription kValueLinkExD = Describe("ValueLinkExRecord", 24, 24, 24, kNoHostLink, kValueLinkEx);
static_assert(LayoutHolds(kValueLinkExD));

constexpr FieldRule kValueSlot[] = {
    Copy32(0x02),
    Nested(0x06, RT::TaggedValueRecord),
    Copy16(0x0a),
};
constexpr RecordDescription kValueSlotD = Describe("ValueSlotRecord", 12, 12, 12, kNoHostLink, kValueSlot);
static_assert(LayoutHolds(kValueSlotD));

constexpr FieldRule kStringPair[] = {
    Copy32(0x02),
    String(0x06),
    String(0x0a),
    Copy16(0x0e),
    Copy16(0x10),
    Copy16(0x12),
    Copy16(0x14),
    Copy16(0x16),
};
constexpr RecordDescription kStringPairD = Describe("StringPairRecord", 24, 24, 24, kNoHostLink, kStringPair);
static_assert(LayoutHolds(kStringPairD));

// DEVMODEA (its first 124 bytes; no size prefix, no extension) to a 212-byte DEVMODEW with
// the ICM, media, dither and reserved fields and without the panning fields. The host's
// private driver data is not carried, although dmSize and dmDriverExtra keep their values.
constexpr FieldRule kDeviceMode[] = {
    InlineName(0x00, 0x00, 32),           // dmDeviceName
    Moved(CopyBytes(0x20, 8), 0x40),      // dmSpecVersion, dmDriverVersion, dmSize, dmDriverExtra
    Moved(Copy32(0x28), 0x48),            // dmFields
    Moved(CopyBytes(0x2c, 26), 0x4c),     // dmOrientation to dmCollate, thirteen 16-bit fields
    InlineName(0x46, 0x66, 32),           // dmFormName
    Moved(Copy16(0x66), 0xa6),            // dmLogPixels
    Moved(CopyBytes(0x68, 20), 0xa8),     // dmBitsPerPel to dmDisplayFrequency
    UnicodeZero(0xbc, 24),                // dmICMMethod to dmReserved2: not carried
};
constexpr RecordDescription kDeviceModeD = Describe("DEVMODEA", 124, 212, kNoSizeField, kNoHostLink, kDeviceMode);
static_assert(LayoutHolds(kDeviceModeD));
static_assert(sizeof(DEVMODEW) >= 212 && offsetof(DEVMODEW, dmFormName) == 0x66 &&
                  offsetof(DEVMODEW, dmLogPixels) == 0xa6 && offsetof(DEVMODEW, dmICMMethod) == 0xbc &&
                  offsetof(DEVMODEA, dmFormName) == 0x46 && offsetof(DEVMODEA, dmICMMethod) == 0x7c,
              "the device-mode offsets are those of the Win32 structures");

}  // namespace

const RecordDescription TaggedValueRecord = kTaggedValueD;
const RecordDescription TaggedStringRecord = kTaggedStringD;
const RecordDescription ValueLinkRecord = kValueLinkD;
const RecordDescription ValueLinkExRecord = kValueLinkExD;
const RecordDescription ValueSlotRecord = kValueSlotD;
const RecordDescription StringPairRecord = kStringPairD;
const RecordDescription DeviceModeRecord = kDeviceModeD;

}  // namespace tgz::translation::descriptions
