// The ustar header pieces on their own: the number formatter at the edges of each form,
// the cut of long names between characters, a whole header against the layout, and the
// PAX record.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "archive/tar_header.h"
#include "archive_test_support.h"

using namespace tgz::archive;

namespace {

// The explicit length keeps zero bytes inside a field, so padding and base-256 bytes are compared
// too.
std::string Bytes(const uint8_t* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

struct NumberCase {
  Field field;
  // The most octal digits the field may take: 0777777 still fits a short field, 01000000 goes to
  // base-256.
  int digits;
  int64_t value;
  NumberForm form;
  std::string bytes;  // the whole field
};

// Octal values are right-aligned behind blanks and followed by one blank, and the 8-byte field
// adds a zero byte. Base-256 puts 0x80 in the first byte and the value big-endian at the end:
// 01000000 is 0x40000, hence the bytes 04 00 00.
TEST(NumberFormatter, OctalWithBlanksUpToItsLimitThenBase256) {
  const std::string z1("\0", 1);
  const NumberCase cases[] = {
      {kMode, kShortDigits, 0, NumberForm::Octal, "     0 " + z1},
      {kMode, kShortDigits, 040777, NumberForm::Octal, " 40777 " + z1},
      {kMode, kShortDigits, 0100666, NumberForm::Octal, "100666 " + z1},
      {kMode, kShortDigits, 0777777, NumberForm::Octal, "777777 " + z1},
      {kMode, kShortDigits, 01000000, NumberForm::Base256, std::string("\x80\x00\x00\x00\x00\x04\x00\x00", 8)},
      {kSize, kLongDigits, 0, NumberForm::Octal, "          0 "},
      {kSize, kLongDigits, 513, NumberForm::Octal, "       1001 "},
      // 8 GiB - 1 is the largest size of 11 octal digits; 8 GiB takes base-256.
      {kSize, kLongDigits, 8589934591LL, NumberForm::Octal, "77777777777 "},
      {kSize, kLongDigits, 8589934592LL, NumberForm::Base256,
       std::string("\x80\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x00", 12)},
      {kSize, kLongDigits, 0x123456789ABCLL, NumberForm::Base256,
       std::string("\x80\x00\x00\x00\x00\x00\x12\x34\x56\x78\x9A\xBC", 12)},
      {kSize, kLongDigits, INT64_MAX, NumberForm::Base256,
       std::string("\x80\x00\x00\x00\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 12)},
      // A modification time before 1970: two's complement, first byte 0xFF.
      {kMtime, kLongDigits, -1, NumberForm::Base256, std::string(12, '\xFF')},
      {kMtime, kLongDigits, -256, NumberForm::Base256,
       std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00", 12)},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE("value " + std::to_string(c.value));
    uint8_t header[kBlock];
    // The filler differs from the bytes expected next to the field, so a write one byte too far on
    // either side shows up below.
    std::memset(header, 0xAA, sizeof header);
    EXPECT_EQ(FormatNumber(header, c.field, c.digits, c.value), c.form);
    EXPECT_EQ(Bytes(header + c.field.offset, c.field.length), c.bytes);
    EXPECT_EQ(header[c.field.offset - 1], 0xAA) << "wrote before the field";
    EXPECT_EQ(header[c.field.offset + c.field.length], 0xAA) << "wrote past the field";
  }
}

TEST(NumberFormatter, ReportsAValueNoFormHolds) {
  uint8_t header[kBlock] = {};
  // An 8-byte field holds 7 bytes of base-256 value.
  EXPECT_EQ(FormatNumber(header, kMode, kShortDigits, int64_t{1} << 56), NumberForm::TooLarge);
  // A refused value must leave no part of itself in the field, which was zero before the call.
  EXPECT_EQ(Bytes(header + kMode.offset, kMode.length), std::string(8, '\0'));
  EXPECT_EQ(FormatNumber(header, kMode, kShortDigits, (int64_t{1} << 56) - 1), NumberForm::Base256);
}

// Builds a table indexed by a character's first byte. Bytes outside the ranges count as one-byte
// characters, and both ends of a range belong to it.
CharacterWidths Widths(std::initializer_list<std::pair<int, int>> leadRanges, uint8_t width) {
  CharacterWidths w;
  for (auto& b : w.bytes) b = 1;
  for (const auto& [from, to] : leadRanges)
    for (int b = from; b <= to; ++b) w.bytes[b] = width;
  return w;
}
const CharacterWidths kSingleByte = Widths({}, 1);
// Only lead bytes are listed: a trail byte has no entry of its own, so a name has to be walked
// from its start to find where characters begin.
const CharacterWidths kCp932 = Widths({{0x81, 0x9F}, {0xE0, 0xFC}}, 2);

struct CutCase {
  std::string name;
  bool folder;
  // Held by reference, so the table must outlive the case; the two tables used here are namespace
  // constants.
  const CharacterWidths& widths;
  std::string field;
};

std::string Times(int n, const std::string& s) {
  std::string out;
  while (n-- > 0) out += s;
  return out;
}

// A cut folder keeps its final '/', which leaves 99 bytes for the rest, and a cut file must not
// end in one. "L/a" and 49 double-byte characters make 101 bytes, so the last character goes and
// 99 remain. With "L/", 48 characters, '/' and one more character, the cut first leaves 99 bytes
// ending in '/', which is dropped as well, leaving 98.
TEST(NameField, NamesUpTo100BytesGoWholeLongerOnesAreCutSoFilesAndFoldersStayApart) {
  const std::string a99(99, 'a'), a100(100, 'a');
  // 0x93 0xFA is one character in 932; 0x81 0x81 is one whose trail byte is also a lead byte.
  const std::string nichi = "\x93\xFA", same = "\x81\x81";
  const CutCase cases[] = {
      {"L/x", false, kSingleByte, "L/x"},
      {"L/x/", true, kSingleByte, "L/x/"},
      {a100, false, kSingleByte, a100},
      {a99 + "/", true, kSingleByte, a99 + "/"},
      {a100 + "b", false, kSingleByte, a100},
      {a100 + "/", true, kSingleByte, a99 + "/"},
      {a99 + "bc/", true, kSingleByte, a99 + "/"},
      // A file whose 100th byte is a separator: the field must not end with '/'.
      {a99 + "/file", false, kSingleByte, a99},
      {std::string(98, 'a') + "//x", false, kSingleByte, std::string(98, 'a')},
      // Double-byte characters are never cut: the field ends before one that doesn't fit.
      {"L/" + Times(49, nichi), false, kCp932, "L/" + Times(49, nichi)},
      {"L/a" + Times(49, nichi), false, kCp932, "L/a" + Times(48, nichi)},
      {"L/" + Times(49, nichi) + "/", true, kCp932, "L/" + Times(48, nichi) + "/"},
      {"L/a" + Times(49, nichi) + "/", true, kCp932, "L/a" + Times(48, nichi) + "/"},
      {"L/" + Times(49, same) + "z", false, kCp932, "L/" + Times(49, same)},
      {"L/" + Times(48, same) + "/" + same, false, kCp932, "L/" + Times(48, same)},
      // The same bytes in a single-byte code page are 100 characters.
      {"L/a" + Times(49, nichi), false, kSingleByte, ("L/a" + Times(49, nichi)).substr(0, 100)},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t field[100];
    std::memset(field, 0xAA, sizeof field);
    const std::size_t n = NameField(c.name.data(), c.name.size(), c.folder, c.widths, field);
    EXPECT_EQ(Bytes(field, n), c.field);
    // The returned length leaves out the padding, yet the rest of the 100 bytes must have been
    // cleared.
    EXPECT_EQ(Bytes(field + n, 100 - n), std::string(100 - n, '\0'));
  }
}

TEST(Header, EveryFieldAsTheLayoutSays) {
  const MemberInfo info{0100644, 513, 1700000000};
  uint8_t field[100];
  const std::size_t n = NameField("My Report/-x@", 13, false, kSingleByte, field);
  uint8_t header[kBlock];
  // BuildHeader gets a dirty block, so each byte that the layout leaves unused has to be cleared
  // by it.
  std::memset(header, 0xAA, sizeof header);
  BuildHeader(header, field, n, kTypeFile, info, info.size);
  archivetest::ExpectHeader(Bytes(header, kBlock), {"My Report/-x@", '\0', 0100644, 513, 1700000000});
}

TEST(Header, SizesPast8GiBTakeBase256AndTheChecksumCountsThem) {
  const MemberInfo info{0100666, 0, 0};
  uint8_t field[100];
  const std::size_t n = NameField("big.bin", 7, false, kSingleByte, field);
  uint8_t header[kBlock];
  // The size comes from the last argument, not from info.size, which is 0 here.
  BuildHeader(header, field, n, kTypeFile, info, 8589934591ULL);
  EXPECT_EQ(Bytes(header + kSize.offset, 12), "77777777777 ");
  BuildHeader(header, field, n, kTypeFile, info, 8589934592ULL);
  EXPECT_EQ(Bytes(header + kSize.offset, 12), std::string("\x80\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x00", 12));
  uint32_t sum = 0;
  // The checksum field counts as eight blanks, since its own value cannot be part of the sum. The
  // other bytes add up as unsigned values, so the 0x80 marker of base-256 counts 128.
  for (std::size_t i = 0; i < kBlock; ++i) sum += (i >= kChksum.offset && i < End(kChksum)) ? ' ' : header[i];
  char expected[9];
  // Six digits are enough: 512 bytes of 255 add up to 130560, octal 377000.
  std::snprintf(expected, sizeof expected, "%6o ", static_cast<unsigned>(sum));
  EXPECT_EQ(Bytes(header + kChksum.offset, 8), std::string(expected, 7) + std::string(1, '\0'));
}

// An added digit can itself push the length over the next power of ten. A 91-byte name gives 98
// bytes, two digits would make 100, which needs three, so the total is 101; a total of 10, 100 or
// 1000 can't occur.
TEST(PaxRecord, LengthCountsItsOwnDigits) {
  // " path=" and "\n" are 7 bytes; the length's digits change at 9/10 and 99/100 bytes.
  struct { std::size_t nameBytes, total; } cases[] = {{1, 9}, {2, 11}, {90, 99}, {91, 101}, {92, 102}, {989, 999}, {990, 1001}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nameBytes);
    EXPECT_EQ(PaxPathRecordLength(c.nameBytes), c.total);
    const std::string name(c.nameBytes, 'n');
    // The buffer has exactly the announced length, so a record that is too short leaves a '#'
    // behind, and there is no room for a terminating zero.
    std::string out(c.total, '#');
    WritePaxPathRecord(name.data(), name.size(), &out[0]);
    EXPECT_EQ(out, std::to_string(c.total) + " path=" + name + "\n");
  }
}

}  // namespace
