#pragma once
// The 512-byte ustar header as offset/length constants, the one number formatter that
// writes its numeric fields, the cut of a long name into the name field, and the pieces
// that go ahead of a member: the GNU long-name record and the PAX extended header that
// carries a name in UTF-8.
#include <cstddef>
#include <cstdint>

namespace tgz::archive {

constexpr std::size_t kBlock = 512;

struct Field {
  std::size_t offset;
  std::size_t length;
};

// Header fields, in block order.
constexpr Field kName{0, 100};
constexpr Field kMode{100, 8};
constexpr Field kUid{108, 8};
constexpr Field kGid{116, 8};
constexpr Field kSize{124, 12};
constexpr Field kMtime{136, 12};
constexpr Field kChksum{148, 8};
constexpr Field kTypeflag{156, 1};
constexpr Field kLinkname{157, 100};
constexpr Field kMagic{257, 6};
constexpr Field kVersion{263, 2};
constexpr Field kUname{265, 32};
constexpr Field kGname{297, 32};
constexpr Field kDevmajor{329, 8};
constexpr Field kDevminor{337, 8};
constexpr Field kPrefix{345, 155};

constexpr std::size_t End(Field f) { return f.offset + f.length; }
static_assert(End(kName) == kMode.offset && End(kMode) == kUid.offset && End(kUid) == kGid.offset);
static_assert(End(kGid) == kSize.offset && End(kSize) == kMtime.offset && End(kMtime) == kChksum.offset);
static_assert(End(kChksum) == kTypeflag.offset && End(kTypeflag) == kLinkname.offset);
static_assert(End(kLinkname) == kMagic.offset && End(kMagic) == kVersion.offset && End(kVersion) == kUname.offset);
static_assert(End(kUname) == kGname.offset && End(kGname) == kDevmajor.offset && End(kDevmajor) == kDevminor.offset);
static_assert(End(kDevminor) == kPrefix.offset && End(kPrefix) == 500);

// Octal digits of the short numeric fields (mode, uid, gid, chksum: digits, a blank and a
// zero byte) and of the long ones (size, mtime: digits and a blank).
constexpr int kShortDigits = 6;
constexpr int kLongDigits = 11;

// Type flags of the records this writer emits.
constexpr char kTypeFile = '\0';       // a regular file
constexpr char kTypeFolder = '5';      // a folder (its name ends with '/' as well)
constexpr char kTypeLongName = 'L';    // GNU long-name record
constexpr char kTypePaxHeader = 'x';   // PAX extended header of the next member

enum class NumberForm { Octal, Base256, TooLarge };

// Writes `value` into `field` of `header`: `digits` octal digits padded on the left with
// blanks, then a blank, then zero bytes to the end of the field. A value that octal can't
// hold (negative, or 8^digits and above) is written in the GNU base-256 form instead: the
// whole field big-endian two's complement, first byte 0x80 (0xFF when negative).
// TooLarge (the field left zero) only when even that form can't hold it.
NumberForm FormatNumber(uint8_t* header, Field field, int digits, int64_t value);

// What a member's header says besides its name.
struct MemberInfo {
  uint32_t mode;    // file-type and permission bits as the C runtime reports them
  uint64_t size;    // bytes of data (0 for a folder)
  int64_t mtime;    // seconds since 1970-01-01 UTC
};

// How many bytes a character of the 8-bit names takes, by its first byte: 1 throughout a
// single-byte code page, 2 for each lead byte of a double-byte one (932), 2 to 4 for the
// lead bytes of UTF-8.
struct CharacterWidths {
  uint8_t bytes[256];
};

// Bytes of `name` (the 8-bit member name, `length` bytes) that go in the name field, in
// `field` (100 bytes, zero-filled beyond the answer). A name of at most 100 bytes goes
// whole. A longer one is cut after its last whole character that fits (a reader that
// converts the field from the code page fails on half a character): a folder's field is
// what fits in 99 bytes and '/'; a file's field is what fits in 100 bytes less any '/' at
// its end, so that readers that judge a member by this field alone tell files from folders.
std::size_t NameField(const char* name, std::size_t length, bool folder, const CharacterWidths& widths,
                      uint8_t field[100]);

// Fills the 512-byte `header`: name field (`nameField`, `nameBytes` of it), typeflag, the
// numbers of `info` (its size replaced by `size`), magic, version, uname, checksum.
// Answers false only when the size or mtime fit no form (never for a 64-bit size).
bool BuildHeader(uint8_t* header, const uint8_t* nameField, std::size_t nameBytes, char typeflag,
                 const MemberInfo& info, uint64_t size);

constexpr char kLongLinkName[] = "././@LongLink";

// The size of the long-name record of a name of `nameBytes` bytes: GNU tar counts the
// name's terminating zero, and 7-Zip reports a header error for a record without it.
constexpr uint64_t LongNameRecordSize(std::size_t nameBytes) { return uint64_t{nameBytes} + 1; }

// Length of the PAX record "NN path=<name>\n" for a UTF-8 name of `nameBytes` bytes, where
// NN counts the whole record, itself included.
std::size_t PaxPathRecordLength(std::size_t nameBytes);
// Writes that record into `out` (PaxPathRecordLength bytes).
void WritePaxPathRecord(const char* name, std::size_t nameBytes, char* out);

// Zero bytes that bring `size` up to a multiple of the block.
constexpr std::size_t PaddingAfter(uint64_t size) {
  return static_cast<std::size_t>((kBlock - size % kBlock) % kBlock);
}

}  // namespace tgz::archive
