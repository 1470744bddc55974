#include "archive/tar_header.h"

#include "support/digits.h"

#include <cstring>

namespace tgz::archive {
namespace {

constexpr char kMagicText[] = "ustar";      // and its zero byte: 6 bytes
constexpr char kVersionText[] = "00";       // 2 bytes, no terminator
constexpr char kUnameText[] = "root";
constexpr char kZeroIdText[] = "000000 ";   // uid and gid: "000000", a blank, a zero byte

// From 21 digits on, 63 bits are covered, so every non-negative value fits and the shift, which
// would be undefined at 64, is skipped. Eleven digits hold values below 2^33, that is 8 GiB.
bool FitsOctal(int64_t value, int digits) {
  return value >= 0 && (digits >= 21 || static_cast<uint64_t>(value) < (uint64_t{1} << (3 * digits)));
}

// A 12-byte field has 88 payload bits and takes any int64_t; an 8-byte one has 56.
bool FitsBase256(int64_t value, std::size_t length) {
  const std::size_t bits = 8 * (length - 1);  // the first byte only marks the form
  if (bits >= 64) return true;
  const int64_t limit = int64_t{1} << bits;
  return value >= -limit && value < limit;
}

}  // namespace

// The field must be longer than `digits`, since a blank is stored right after them.
NumberForm FormatNumber(uint8_t* header, Field field, int digits, int64_t value) {
  uint8_t* f = header + field.offset;
  std::memset(f, 0, field.length);
  if (FitsOctal(value, digits)) {
    uint64_t v = static_cast<uint64_t>(value);
    for (int i = digits - 1; i >= 0; --i) {
      // The last digit is written even when zero, so 0 gives a single '0' after blanks; 420 in six
      // digits gives "   644".
      f[i] = static_cast<uint8_t>(i == digits - 1 || v != 0 ? '0' + (v & 7) : ' ');
      v >>= 3;
    }
    f[digits] = ' ';
    return NumberForm::Octal;
  }
  if (!FitsBase256(value, field.length)) return NumberForm::TooLarge;
  uint64_t v = static_cast<uint64_t>(value);  // two's complement for negative values
  for (std::size_t i = field.length - 1; i >= 1; --i) {
    f[i] = static_cast<uint8_t>(v & 0xFF);
    // Shifts in the sign by hand: a 12-byte field takes eleven bytes from a 64-bit value, and the
    // extra high ones must be 0xFF for a negative number.
    v = value < 0 ? (v >> 8) | (uint64_t{0xFF} << 56) : v >> 8;
  }
  f[0] = value < 0 ? 0xFF : 0x80;
  return NumberForm::Base256;
}

std::size_t NameField(const char* name, std::size_t length, bool folder, const CharacterWidths& widths,
                      uint8_t field[100]) {
  std::memset(field, 0, kName.length);
  if (length <= kName.length) {
    std::memcpy(field, name, length);
    return length;
  }
  const std::size_t room = folder ? kName.length - 1 : kName.length;
  std::size_t bytes = 0;
  // Ends only because each width is at least 1. The read stays inside the name, which has over 100
  // bytes here. With 99 single bytes and then a double-byte character, a file's cut stays at 99,
  // as 101 exceeds the room.
  for (;;) {
    const std::size_t next = bytes + widths.bytes[static_cast<uint8_t>(name[bytes])];
    if (next > room) break;
    bytes = next;
  }
  if (!folder)
    while (bytes > 0 && name[bytes - 1] == '/') --bytes;
  std::memcpy(field, name, bytes);
  if (folder) field[bytes++] = '/';
  return bytes;
}

bool BuildHeader(uint8_t* header, const uint8_t* nameField, std::size_t nameBytes, char typeflag,
                 const MemberInfo& info, uint64_t size) {
  std::memset(header, 0, kBlock);
  std::memcpy(header + kName.offset, nameField, nameBytes < kName.length ? nameBytes : kName.length);
  FormatNumber(header, kMode, kShortDigits, info.mode);
  std::memcpy(header + kUid.offset, kZeroIdText, sizeof kZeroIdText);
  std::memcpy(header + kGid.offset, kZeroIdText, sizeof kZeroIdText);
  // A size above INT64_MAX would turn negative in the cast. On false the header is left partly
  // filled, without a checksum.
  if (size > static_cast<uint64_t>(INT64_MAX) ||
      FormatNumber(header, kSize, kLongDigits, static_cast<int64_t>(size)) == NumberForm::TooLarge)
    return false;
  if (FormatNumber(header, kMtime, kLongDigits, info.mtime) == NumberForm::TooLarge) return false;
  header[kTypeflag.offset] = static_cast<uint8_t>(typeflag);
  std::memcpy(header + kMagic.offset, kMagicText, sizeof kMagicText);
  std::memcpy(header + kVersion.offset, kVersionText, kVersion.length);
  std::memcpy(header + kUname.offset, kUnameText, sizeof kUnameText - 1);

  // The checksum counts its own field as eight blanks.
  std::memset(header + kChksum.offset, ' ', kChksum.length);
  // At most 512 * 255 = 130560, below 8^6, so the checksum always comes out in octal.
  uint32_t sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) sum += header[i];
  FormatNumber(header, kChksum, kShortDigits, sum);
  return true;
}

std::size_t PaxPathRecordLength(std::size_t nameBytes) {
  const std::size_t body = 1 + 5 + nameBytes + 1;  // " path=" name "\n"
  std::size_t digits = 1;
  // The count's own digits can lengthen it: 91 name bytes give a body of 98, then totals 99, 100
  // and finally 101, where three digits were assumed and three are needed.
  for (;;) {
    std::size_t total = body + digits, width = 1;
    for (std::size_t t = total; t >= 10; t /= 10) ++width;
    if (width == digits) return total;
    digits = width;
  }
}

void WritePaxPathRecord(const char* name, std::size_t nameBytes, char* out) {
  out = WriteDecimal(out, PaxPathRecordLength(nameBytes));
  std::memcpy(out, " path=", 6);
  out += 6;
  std::memcpy(out, name, nameBytes);
  out[nameBytes] = '\n';
}

}  // namespace tgz::archive
