// Font and formatting records: the font description translated in place, the seven
// formatting slots with their later-version strings, and slot 3's repacking.
#include <windows.h>

#include <cstddef>

#include "translation/descriptions.h"

namespace tgz::translation::descriptions {
namespace {

using RT = RecordType;

// The host embeds a 60-byte LOGFONTA at 0x06, the Unicode record a 92-byte LOGFONTW, so
// everything after the face name moves by 32 bytes.
constexpr FieldRule kFont[] = {
    Copy32(0x02),
    CopyRun(0x06, 5, 4),          // lfHeight to lfWeight
    CopyRun(0x1a, 8, 1),          // lfItalic to lfPitchAndFamily
    InlineName(0x22, 0x22, 32),   // lfFaceName
    Moved(Copy32(0x42), 0x62),
    Moved(Copy32(0x46), 0x66),
    Moved(String(0x4a), 0x6a),
    Moved(Copy32(0x4e), 0x6e),
};
// The host fields end at 0x4e + 4 = 82 bytes and the Unicode fields at 0x6e + 4 = 114, the size
// the Unicode record states. The host link follows at 0x74 = 116, outside that stated size, so the
// whole block takes 116 + 4 = 120 bytes.
constexpr RecordDescription kFontD = Describe("FontRecord", 82, 120, 114, 0x74, kFont);
static_assert(LayoutHolds(kFontD));
// The offsets in kFont are written out by hand from these sizes: 0x06 + 28 puts the face name at
// 0x22, and the field after the font moves from 0x06 + 60 = 0x42 to 0x06 + 92 = 0x62. A different
// structure size stops the build instead of shifting fields.
static_assert(offsetof(LOGFONTA, lfFaceName) == 28 && sizeof(LOGFONTA) == 60 && sizeof(LOGFONTW) == 92,
              "the font description is the Win32 one, at 0x06 of both forms");

// Each slot is a 4-byte pointer at the same offset in both forms; slot 3's change of layout stays
// inside its own block.
constexpr FieldRule kFormatting[] = {
    Copy32(0x02),
    Nested(0x06, RT::FormattingSlot1Record),
    Nested(0x0a, RT::FormattingSlot2Record),
    Nested(0x0e, RT::FormattingSlot3Record),
    Nested(0x12, RT::FormattingSlot4Record),
    Nested(0x16, RT::FormattingSlot5Record),
    Nested(0x1a, RT::FormattingSlot6Record),
    Nested(0x1e, RT::FormattingSlot7Record),
};
// The fields end at 0x1e + 4 = 34; the host link sits at 0x24 = 36, making 40 bytes.
constexpr RecordDescription kFormattingD = Describe("FormattingRecord", 34, 40, 34, 0x24, kFormatting);
static_assert(LayoutHolds(kFormattingD));

constexpr FieldRule kSlot1[] = {
    Copy32(0x02), Copy32(0x06), String(0x0a), Copy32(0x0e),
};
constexpr RecordDescription kSlot1D = Describe("FormattingSlot1Record", 18, 18, 18, kNoHostLink, kSlot1);
static_assert(LayoutHolds(kSlot1D));

// A string added later is read only if the declared size reaches its end: 0x68 + 4 = 108 and 0x6c
// + 4 = 112. A record declaring 108 bytes thus supplies the first string but not the second.
constexpr FieldRule kSlot2[] = {
    Copy32(0x02), Copy32(0x06), String(0x0a), Copy16(0x0e), String(0x10), Copy32(0x14),
    String(0x18), Copy32(0x1c), String(0x20), Copy16(0x24), String(0x26), Copy16(0x2a),
    String(0x2c), Copy16(0x30), String(0x32), Copy32(0x36), String(0x3a), Copy16(0x3e),
    String(0x40), String(0x44), String(0x48), String(0x4c), String(0x50), String(0x54), String(0x58),
    Copy32(0x5c), String(0x60),
    NotCarried(0x64, 4),
    StringSince(0x68, 108),
    StringSince(0x6c, 112),
};
constexpr RecordDescription kSlot2D = Describe("FormattingSlot2Record", 112, 112, 112, kNoHostLink, kSlot2);
static_assert(LayoutHolds(kSlot2D));

// The host form sits on 4-byte boundaries, the Unicode form is packed like every record.
constexpr FieldRule kSlot3[] = {
    NotRead(0x02, 2),
    Moved(Copy32(0x04), 0x02),
    Moved(Copy16(0x08), 0x06),
    NotRead(0x0a, 6),
    OwnedBlockUnicodeOnly(0x08),  // owned, never filled
};
// The host's 16 bytes become 12: the 32-bit value moves to 0x02, the 16-bit one to 0x06, and the
// owned pointer takes 0x08 to 0x0b.
constexpr RecordDescription kSlot3D = Describe("FormattingSlot3Record", 16, 12, 12, kNoHostLink, kSlot3);
static_assert(LayoutHolds(kSlot3D));

// The same size rule holds here: 0x42 + 4 = 70 and 0x4a + 4 = 78, so a 74-byte record carries only
// the first of the two later strings.
constexpr FieldRule kSlot4[] = {
    Copy32(0x02),
    Copy16(0x06), String(0x08), Copy16(0x0c), String(0x0e), Copy16(0x12), String(0x14),
    Copy16(0x18), String(0x1a), Copy16(0x1e), String(0x20), Copy16(0x24), String(0x26),
    String(0x2a), String(0x2e), String(0x32), String(0x36), String(0x3a), String(0x3e),
    StringSince(0x42, 70),
    NotCarried(0x46, 4),
    StringSince(0x4a, 78),
    NotCarried(0x4e, 4),
};
constexpr RecordDescription kSlot4D = Describe("FormattingSlot4Record", 82, 82, 82, kNoHostLink, kSlot4);
static_assert(LayoutHolds(kSlot4D));

// Matches slot 4 up to 0x23, but has five number and string pairs instead of six, so 0x24 already
// starts the plain strings.
constexpr FieldRule kSlot5[] = {
    Copy32(0x02),
    Copy16(0x06), String(0x08), Copy16(0x0c), String(0x0e), Copy16(0x12), String(0x14),
    Copy16(0x18), String(0x1a), Copy16(0x1e), String(0x20),
    String(0x24), String(0x28), String(0x2c), String(0x30), String(0x34), String(0x38),
    String(0x3c), String(0x40),
};
constexpr RecordDescription kSlot5D = Describe("FormattingSlot5Record", 68, 68, 68, kNoHostLink, kSlot5);
static_assert(LayoutHolds(kSlot5D));

constexpr FieldRule kSlot6[] = {
    Copy32(0x02), Copy16(0x06), String(0x08), String(0x0c), String(0x10),
};
constexpr RecordDescription kSlot6D = Describe("FormattingSlot6Record", 20, 20, 20, kNoHostLink, kSlot6);
static_assert(LayoutHolds(kSlot6D));

// Five packed pairs of 2 + 4 bytes run from 0x0e: 14 + 5 * 6 = 44, the record's size.
constexpr FieldRule kSlot7[] = {
    Copy32(0x02), Copy32(0x06), String(0x0a),
    Copy16(0x0e), String(0x10), Copy16(0x14), String(0x16), Copy16(0x1a), String(0x1c),
    Copy16(0x20), String(0x22), Copy16(0x26), String(0x28),
};
constexpr RecordDescription kSlot7D = Describe("FormattingSlot7Record", 44, 44, 44, kNoHostLink, kSlot7);
static_assert(LayoutHolds(kSlot7D));

}  // namespace

// A namespace-scope const has internal linkage unless declared extern beforehand, so each name
// must match its declaration exactly.
const RecordDescription FontRecord = kFontD;
const RecordDescription FormattingRecord = kFormattingD;
const RecordDescription FormattingSlot1Record = kSlot1D;
const RecordDescription FormattingSlot2Record = kSlot2D;
const RecordDescription FormattingSlot3Record = kSlot3D;
const RecordDescription FormattingSlot4Record = kSlot4D;
const RecordDescription FormattingSlot5Record = kSlot5D;
const RecordDescription FormattingSlot6Record = kSlot6D;
const RecordDescription FormattingSlot7Record = kSlot7D;

}  // namespace tgz::translation::descriptions
