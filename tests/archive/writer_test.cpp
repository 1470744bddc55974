// The writer on real trees: the gzip member, each member's header against the layout,
// data blocks, long names, order of the walk, names that look like options, long paths.
#include <windows.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "archive_test_support.h"
#include "temp_tree.h"
#include "tgz_reader.h"

using archivetest::ExpectHeader;
using archivetest::Pack;
using archivetest::Pseudorandom;
using archivetest::StatOf;
using archivetest::Utf8;
using tgz::archive::WriteStatus;
using tgztest::MakeFolder;
using tgztest::ReadTgz;
using tgztest::WriteFileBytes;

namespace {

// Packs small real trees with the writer, reads the archive back and compares it with the tree,
// from the gzip bytes down to single header fields. A test builds its tree in tmp, then
// PackAndRead writes out.tgz beside the leaf, so the archive is no part of what it holds, and
// parses it. Expected modes and times come from StatOf on the same paths. Tests that need a fresh
// base for each case call Pack and ReadTgz themselves. The members that ReadTgz returns show the
// stored name fields, while ResolveNames gives the full names.
class Writer : public ::testing::Test {
 protected:
  std::wstring Archive() const { return tmp / L"out.tgz"; }
  tgztest::TgzContent PackAndRead(const std::wstring& leaf) {
    // ASSERT macros need a void function, so a failed pack is recorded here and the test goes on.
    // Callers must check the member count before they index into the result.
    EXPECT_EQ(Pack(tmp.path(), leaf, Archive()), WriteStatus::Ok);
    tgztest::TgzContent c = ReadTgz(Archive());
    EXPECT_EQ(c.error, "");
    EXPECT_TRUE(c.endsWithTwoZeroBlocks);
    return c;
  }
  tgztest::TempFolder tmp;
};

// zlib at level 6, window 15, memory level 8, default strategy over the same tar stream,
// with the fixed gzip header: the archive must be exactly that.
std::string ReferenceGzip(const std::string& tar) {
  // Zeroed allocator fields make zlib use its default allocators; they must be set before
  // deflateInit2.
  z_stream z{};
  // Window bits 31 is 15 for the window plus 16, which asks zlib for a gzip header and trailer
  // instead of its own wrapper.
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
  gz_header h{};
  h.os = 0x0B;
  // This has to come after deflateInit2 and before the first deflate call. Without it zlib writes
  // the header with the system byte it was built for.
  EXPECT_EQ(deflateSetHeader(&z, &h), Z_OK);
  // The bound is taken after the header is set, so that it counts the header. The buffer must hold
  // the whole result, because a single deflate call has to reach Z_STREAM_END.
  std::string out(deflateBound(&z, tar.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(tar.data()));
  z.avail_in = static_cast<uInt>(tar.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  // total_out counts the gzip header and trailer too, so the string becomes the complete member.
  out.resize(z.total_out);
  EXPECT_EQ(deflateEnd(&z), Z_OK);
  return out;
}

TEST_F(Writer, TheArchiveIsOneGzipMemberOfLevel6DeflateWithTheFixedHeader) {
  ASSERT_TRUE(MakeFolder(tmp / L"site"));
  ASSERT_TRUE(WriteFileBytes(tmp / L"site\\page.htm", std::string(3000, 'h') + "<p>end</p>"));
  // More than one input block of the writer, so the stream crosses its block edges.
  ASSERT_TRUE(WriteFileBytes(tmp / L"site\\image.bin", Pseudorandom(2500000, 7)));
  const auto c = PackAndRead(L"site");
  std::string gz;
  ASSERT_TRUE(tgztest::ReadFileBytes(Archive(), &gz));

  // The explicit length is needed because the header contains zero bytes: a plain C string would
  // end after the first three.
  EXPECT_EQ(gz.substr(0, 10), std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x0B", 10));
  const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(c.tar.data()), static_cast<uInt>(c.tar.size()));
  const uint32_t length = static_cast<uint32_t>(c.tar.size());
  // The gzip trailer is the CRC-32 and then the length of the uncompressed data, both
  // little-endian. Copying the integers' bytes as they lie in memory matches that on Windows.
  const std::string trailer(reinterpret_cast<const char*>(&crc), 4);
  EXPECT_EQ(gz.substr(gz.size() - 8), trailer + std::string(reinterpret_cast<const char*>(&length), 4));
  // A plain comparison in EXPECT_TRUE keeps a mismatch from printing megabytes of binary data.
  EXPECT_TRUE(gz == ReferenceGzip(c.tar)) << "differs from level-6 deflate of the same tar stream";
}

TEST_F(Writer, AnEmptyFolderIsOneMemberThenTheTwoEndBlocks) {
  ASSERT_TRUE(MakeFolder(tmp / L"empty"));
  const auto c = PackAndRead(L"empty");
  ASSERT_EQ(c.members.size(), 1u);
  const auto st = StatOf(tmp / L"empty");
  // The mask selects the file type bits, and 040000 means a folder. These bits are also expected
  // in the header's mode field, not just the permissions.
  EXPECT_EQ(st.mode & 0170000, 040000u);
  ExpectHeader(c.members[0].header, {"empty/", '5', st.mode, 0, st.mtime});
  // The stream is not filled up to a 10240-byte record, as GNU tar does by default.
  EXPECT_EQ(c.tar.size(), 3u * 512) << "header and two end blocks, nothing after";
}

TEST_F(Writer, AFileLeafIsOneMemberWithItsData) {
  const std::string page = "<html>hello</html>";
  ASSERT_TRUE(WriteFileBytes(tmp / L"index.htm", page));
  const auto c = PackAndRead(L"index.htm");
  ASSERT_EQ(c.members.size(), 1u);
  const auto st = StatOf(tmp / L"index.htm");
  EXPECT_EQ(st.mode & 0170000, 0100000u);
  // A regular file carries a zero byte as its type, the old tar form, not the digit '0'.
  ExpectHeader(c.members[0].header, {"index.htm", '\0', st.mode, page.size(), st.mtime});
  EXPECT_EQ(c.members[0].data, page);
  // One header, one block for the 18 bytes of data and two end blocks.
  EXPECT_EQ(c.tar.size(), 4u * 512);
}

TEST_F(Writer, ModeAndTimeAreWhatTheRuntimeReports) {
  ASSERT_TRUE(MakeFolder(tmp / L"m"));
  ASSERT_TRUE(WriteFileBytes(tmp / L"m\\read-only.txt", "r"));
  ASSERT_TRUE(WriteFileBytes(tmp / L"m\\tool.exe", "MZ"));
  // 2001-09-09 01:46:40 UTC, 1000000000 seconds after 1970.
  const ULONGLONG ticks = (1000000000ULL + 11644473600ULL) * 10000000ULL;
  // FILETIME counts 100 ns units from 1601, and 11644473600 is the number of seconds from there to
  // 1970. The first cast keeps the low 32 bits and the shift supplies the high ones.
  const FILETIME when{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  HANDLE h = CreateFileW((tmp / L"m\\read-only.txt").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The null arguments leave the creation and access times alone; only the last write time matters
  // here.
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &when));
  CloseHandle(h);
  ASSERT_TRUE(SetFileAttributesW((tmp / L"m\\read-only.txt").c_str(), FILE_ATTRIBUTE_READONLY));

  const auto c = PackAndRead(L"m");
  for (const auto& m : c.members) {
    SCOPED_TRACE(m.name);
    // A folder's member name ends with '/', which is cut before the lookup: "m/" becomes "m", and
    // "m/tool.exe" stays as it is.
    const auto st = StatOf(tmp.path() + tgztest::Widen(m.name.substr(0, m.name.find_last_not_of('/') + 1)));
    ExpectHeader(m.header, {m.name, m.name.back() == '/' ? '5' : '\0', st.mode, m.size, st.mtime});
    if (m.name == "m/read-only.txt") {
      // The mode is octal digits, a blank and a zero byte. The length 8 keeps that zero in the
      // comparison.
      EXPECT_EQ(m.header.substr(100, 8), std::string("100444 \0", 8));
      // 1000000000 is 7346545000 in octal. Its ten digits are right-aligned in eleven places, and
      // a blank ends the 12-byte field.
      EXPECT_EQ(m.header.substr(136, 12), " 7346545000 ");
    }
    if (m.name == "m/tool.exe") {
      // The runtime grants execute permission by the .exe extension, hence 777 here.
      EXPECT_EQ(m.header.substr(100, 8), std::string("100777 \0", 8));
    }
  }
  // Windows refuses to delete a read-only file, so the attribute is cleared before the temporary
  // folder goes.
  SetFileAttributesW((tmp / L"m\\read-only.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Half a second before 1970 is the second before it, -1 (base-256, all bits set), as GNU
// tar writes it; cutting the fraction off would make it 1970-01-01 00:00:00.
TEST_F(Writer, ATimeHalfASecondBefore1970IsMinusOne) {
  ASSERT_TRUE(WriteFileBytes(tmp / L"old.txt", "old"));
  // 5000000 units of 100 ns are half a second, so the time is -0.5 s and must be rounded down, not
  // towards zero.
  const ULONGLONG ticks = 11644473600ULL * 10000000ULL - 5000000ULL;
  const FILETIME when{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  HANDLE h = CreateFileW((tmp / L"old.txt").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &when));
  CloseHandle(h);
  const auto c = PackAndRead(L"old.txt");
  ASSERT_EQ(c.members.size(), 1u);
  EXPECT_EQ(c.members[0].header.substr(136, 12), std::string(12, '\xFF'));
}

// Each member's data takes whole blocks, the last one zero-padded; empty files take none.
TEST_F(Writer, DataTakesWholeBlocksZeroPadded) {
  ASSERT_TRUE(MakeFolder(tmp / L"d"));
  const std::vector<std::pair<std::wstring, std::string>> files = {
      {L"empty", ""}, {L"one", "1"}, {L"block", Pseudorandom(512, 1)}, {L"block-and-a-byte", Pseudorandom(513, 2)}};
  for (const auto& f : files) ASSERT_TRUE(WriteFileBytes(tmp / (L"d\\" + f.first), f.second));
  const auto c = PackAndRead(L"d");

  // This walks the raw tar stream instead of the parsed members, so the padding bytes can be
  // checked too. `at` is the offset of the next header and `seen` counts the files found.
  std::size_t at = 0, seen = 0;
  // Only header positions are tested, so zeros inside a file's data can't end the walk early.
  while (c.tar.substr(at, 512) != std::string(512, '\0')) {
    const std::string name = c.tar.substr(at, 100).c_str();
    // The size field is octal text at offset 124; stoul skips leading blanks and stops at the
    // trailing one.
    const std::size_t size = std::stoul(c.tar.substr(at + 124, 12), nullptr, 8);
    at += 512;
    for (const auto& f : files) {
      if (name != "d/" + Utf8(f.first)) continue;
      ++seen;
      SCOPED_TRACE(name);
      EXPECT_EQ(size, f.second.size());
      EXPECT_EQ(c.tar.substr(at, size), f.second);
      // Rounds up to whole blocks: 0 bytes give 0, 1 and 512 give 1, and 513 give 2, the last of
      // them with 511 zero bytes.
      const std::size_t blocks = (size + 511) / 512;
      EXPECT_EQ(c.tar.substr(at + size, blocks * 512 - size), std::string(blocks * 512 - size, '\0'));
    }
    at += (size + 511) / 512 * 512;
  }
  EXPECT_EQ(seen, files.size());
  EXPECT_EQ(at + 1024, c.tar.size()) << "the end blocks follow the last member directly";
  EXPECT_EQ(c.tar.size(), 512u * (1 + 4 + 0 + 1 + 1 + 2 + 2)) << "the folder, four headers, 0+1+1+2 data blocks, end";
}

// A path below `root` whose member name is exactly `bytes` long (the leaf "L" included),
// in components short enough for any file system; a folder's name ends with '/'.
std::string NameOfLength(std::size_t bytes, bool folder) {
  std::string name = "L";
  const std::size_t body = bytes - (folder ? 1 : 0);
  while (name.size() < body) {
    // What remains for the next component once its '/' is counted.
    const std::size_t left = body - name.size() - 1;
    // A full 150 is taken only if at least two bytes remain, for another '/' and one character.
    // With 151 left, the component takes all 151, since the single byte over would give an empty
    // name. A 512-byte file name becomes "L" and components of 150, 150, 150 and 57.
    name += "/" + std::string(left > 150 && left - 150 >= 2 ? 150 : left, 'n');
  }
  return folder ? name + "/" : name;
}

// `bytes` counts the whole member name, including a folder's closing '/'.
struct LongNameCase {
  std::size_t bytes;
  bool folder;
};

// The long-name record's size counts the name's terminating zero, as GNU tar's does.
TEST_F(Writer, NamesOver100BytesGetALongNameRecordAndACutNameField) {
  // The sizes lie on both sides of two limits: the 100-byte name field and the 512-byte data
  // block. With its terminating zero a 511-byte name fills one block exactly, and a 512-byte name
  // needs a second.
  const LongNameCase cases[] = {{99, false}, {100, false}, {101, false}, {100, true}, {101, true},
                                {102, true}, {511, false}, {512, false}, {513, true}, {600, false}};
  for (const LongNameCase& lc : cases) {
    const std::string name = NameOfLength(lc.bytes, lc.folder);
    SCOPED_TRACE(std::to_string(lc.bytes) + (lc.folder ? " bytes, folder" : " bytes, file"));
    ASSERT_EQ(name.size(), lc.bytes);
    // Every case uses the leaf "L", so each needs its own base to keep the trees apart.
    tgztest::TempFolder base;
    std::wstring path = base.path();
    const std::string body = lc.folder ? name.substr(0, name.size() - 1) : name;
    // Creates each parent on the way down and leaves the last component for the code after the
    // loop, which makes it a file or a folder. At the last component `slash` is npos, and substr
    // cuts the oversized count to the end of the string.
    for (std::size_t from = 0;;) {
      const std::size_t slash = body.find('/', from);
      path += tgztest::Widen(body.substr(from, slash - from));
      if (slash == std::string::npos) break;
      ASSERT_TRUE(MakeFolder(path));
      path += L"\\";
      from = slash + 1;
    }
    if (lc.folder) ASSERT_TRUE(MakeFolder(path));
    else ASSERT_TRUE(WriteFileBytes(path, "data"));

    ASSERT_EQ(Pack(base.path(), L"L", Archive()), WriteStatus::Ok);
    const auto c = ReadTgz(Archive());
    ASSERT_EQ(c.error, "");
    const auto st = StatOf(path);
    const uint64_t size = lc.folder ? 0 : 4;
    // A name of exactly 100 bytes fills the field with no terminator. A longer file name keeps its
    // first 100 bytes, while a longer folder name keeps 99 and a '/', so the field still marks a
    // folder.
    const std::string field = name.size() <= 100 ? name : lc.folder ? name.substr(0, 99) + "/" : name.substr(0, 100);
    bool found = false;
    for (std::size_t i = 0; i < c.members.size(); ++i) {
      // Parent folders past 100 bytes have records of their own, so the record is picked by the
      // name it holds. c_str() leaves out the terminating zero.
      if (c.members[i].type != 'L' || c.members[i].data.c_str() != name) continue;
      found = true;
      ASSERT_GT(lc.bytes, 100u);
      ExpectHeader(c.members[i].header, {"././@LongLink", 'L', st.mode, lc.bytes + 1, st.mtime});
      EXPECT_EQ(c.members[i].data, name + std::string(1, '\0'));
      ASSERT_LT(i + 1, c.members.size());
      // The record must stand directly before the member it names, and both carry the entry's own
      // mode and time.
      ExpectHeader(c.members[i + 1].header, {field, lc.folder ? '5' : '\0', st.mode, size, st.mtime});
      EXPECT_EQ(field.back() == '/', lc.folder) << "the name field alone tells file from folder";
    }
    if (lc.bytes <= 100) {
      for (const auto& m : c.members) EXPECT_NE(m.type, 'L');
      // The tree is a single chain packed from the top down, so the last member is the entry under
      // test.
      ExpectHeader(c.members.back().header, {name, lc.folder ? '5' : '\0', st.mode, size, st.mtime});
    } else {
      EXPECT_TRUE(found) << "no long-name record holds the name";
    }
    EXPECT_EQ(tgztest::ResolveNames(c).back().name, name);
  }
}

TEST_F(Writer, TheFileNameFieldOfALongNameNeverEndsWithASeparator) {
  // The member name's 100th byte is the '/' before "file".
  const std::wstring folder = L"L\\" + std::wstring(97, L'f');
  ASSERT_TRUE(MakeFolder(tmp / L"L"));
  ASSERT_TRUE(MakeFolder(tmp / folder));
  ASSERT_TRUE(WriteFileBytes(tmp / (folder + L"\\file"), "x"));
  const auto c = PackAndRead(L"L");
  ASSERT_EQ(c.members.size(), 4u);  // L/, the folder, the long-name record, the file
  // This name is 2 + 97 + 1 = 100 bytes, so it still fits the field and gets no record.
  EXPECT_EQ(c.members[1].name, "L/" + std::string(97, 'f') + "/");
  EXPECT_EQ(c.members[2].type, 'L');
  // The full name has 104 bytes, and its first 100 would end with '/', making the file look like a
  // folder. That separator is dropped, which leaves 99 bytes in the field.
  EXPECT_EQ(c.members[3].name, "L/" + std::string(97, 'f'));
}

TEST_F(Writer, LeafNamesWithBlanksOrLeadingDashOrAtAreArchivedUnderTheirOwnNames) {
  for (const wchar_t* leaf : {L"My Report", L"-rf", L"@list", L"--", L"-"}) {
    SCOPED_TRACE(Utf8(leaf));
    tgztest::TempFolder base;
    ASSERT_TRUE(MakeFolder(base / leaf));
    ASSERT_TRUE(WriteFileBytes(base / (std::wstring(leaf) + L"\\a b.txt"), "ab"));
    ASSERT_EQ(Pack(base.path(), leaf, Archive()), WriteStatus::Ok);
    const auto c = ReadTgz(Archive());
    // '|' can't occur in a Windows file name, so the joined list is unambiguous; it also fixes the
    // order, folder first.
    EXPECT_EQ(archivetest::NamesOf(c), Utf8(leaf) + "/|" + Utf8(leaf) + "/a b.txt");
    ASSERT_EQ(c.members.size(), 2u);
    const auto folder = StatOf(base / leaf), file = StatOf(base / (std::wstring(leaf) + L"\\a b.txt"));
    ExpectHeader(c.members[0].header, {Utf8(leaf) + "/", '5', folder.mode, 0, folder.mtime});
    ExpectHeader(c.members[1].header, {Utf8(leaf) + "/a b.txt", '\0', file.mode, 2, file.mtime});
  }
  ASSERT_TRUE(WriteFileBytes(tmp / L"-x.htm", "x"));
  const auto c = PackAndRead(L"-x.htm");
  ASSERT_EQ(c.members.size(), 1u);
  const auto st = StatOf(tmp / L"-x.htm");
  ExpectHeader(c.members[0].header, {"-x.htm", '\0', st.mode, 1, st.mtime});
}

// Plain Win32 paths drop a name's trailing dots and blanks, so "dot." would open "dot".
// Each listed entry keeps its exact name: beside its sibling it packs its own bytes (a
// folder its own contents), and alone it packs at all.
TEST_F(Writer, NamesEndingWithADotOrABlankPackTheirOwnEntries) {
  const std::wstring root = L"\\\\?\\" + tmp.path() + L"tail";
  ASSERT_TRUE(MakeFolder(root));
  const std::vector<std::pair<std::wstring, std::string>> files = {
      {L"dot", "plain dot"}, {L"dot.", "the dotted one"}, {L"blank", "plain blank"}, {L"blank ", "the blank one"},
      {L"lone.", "alone with a dot"}, {L"lone ", "alone with a blank"}, {L"two..", "two dots"},
      {L"d.\\inside", "in d."}, {L"d\\inside", "in d"}, {L"e \\in e blank", "below a blank"}};
  for (const wchar_t* folder : {L"d", L"d.", L"e "}) ASSERT_TRUE(MakeFolder(root + L"\\" + folder));
  for (const auto& f : files) ASSERT_TRUE(WriteFileBytes(root + L"\\" + f.first, f.second));

  const auto c = PackAndRead(L"tail");
  // Keyed by name, because the listing order is not the point here. An entry packed with its
  // sibling's bytes shows up as wrong data.
  std::map<std::string, std::string> got;
  for (const auto& m : tgztest::ResolveNames(c)) got[m.name] = m.data;
  std::map<std::string, std::string> expected = {{"tail/", ""}, {"tail/d/", ""}, {"tail/d./", ""}, {"tail/e /", ""}};
  for (const auto& f : files) {
    std::wstring name = L"tail/" + f.first;
    for (auto& ch : name) ch = ch == L'\\' ? L'/' : ch;
    expected[Utf8(name)] = f.second;
  }
  EXPECT_EQ(got, expected);
  // Removal needs the prefix as well: a plain path to "e " would be trimmed to "e".
  tgztest::RemoveTree(root);
}

// The same walk written independently: recursive, each folder before its entries, the
// entries in listing order.
std::string MemberName(std::wstring relative) {
  for (auto& ch : relative) ch = ch == L'\\' ? L'/' : ch;
  return Utf8(relative);
}

// `base` must end with a separator, since it is joined to `relative` as it is. A failed ASSERT
// returns from the current level only, so the caller has to check the result's size.
void ListDepthFirst(const std::wstring& base, const std::wstring& relative, std::vector<std::string>* out) {
  out->push_back(MemberName(relative) + "/");
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((base + relative + L"\\*").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  do {
    const std::wstring name = fd.cFileName;
    // Following "." would list the same folder without end, and ".." would leave the tree.
    if (name == L"." || name == L"..") continue;
    const std::wstring child = relative + L"\\" + name;
    // A subfolder is listed in full before its next sibling, so files and folders stay interleaved
    // as the system lists them.
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ListDepthFirst(base, child, out);
    else out->push_back(MemberName(child));
  } while (FindNextFileW(h, &fd));
  FindClose(h);
}

TEST_F(Writer, DepthFirstInListingOrderWithHiddenAndSystemEntries) {
  for (const wchar_t* f : {L"r", L"r\\b", L"r\\b\\deep", L"r\\b\\deep\\er", L"r\\a", L"r\\empty", L"r\\.dot"})
    ASSERT_TRUE(MakeFolder(tmp / f));
  // Each file holds its own relative path, so data stored under the wrong name is noticed.
  for (const wchar_t* f : {L"r\\z.txt", L"r\\b\\1.txt", L"r\\b\\deep\\er\\2.txt", L"r\\b\\9.txt", L"r\\a\\3.txt",
                           L"r\\hidden.txt", L"r\\system.txt", L"r\\.dot\\4.txt"})
    ASSERT_TRUE(WriteFileBytes(tmp / f, Utf8(f)));
  ASSERT_TRUE(SetFileAttributesW((tmp / L"r\\hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(SetFileAttributesW((tmp / L"r\\system.txt").c_str(), FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(SetFileAttributesW((tmp / L"r\\a").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY));

  std::vector<std::string> expected;
  ListDepthFirst(tmp.path(), L"r", &expected);
  // Seven folders and eight files. This catches a listing that stopped early, which would
  // otherwise become the expectation.
  ASSERT_EQ(expected.size(), 15u);
  const auto c = PackAndRead(L"r");
  std::vector<std::string> got;
  for (const auto& m : tgztest::ResolveNames(c)) {
    got.push_back(m.name);
    if (m.name.back() != '/') {
      std::wstring path = tgztest::Widen(m.name);
      // The files were written with backslashes in their paths, so the member name is turned back
      // before the comparison.
      for (auto& ch : path) ch = ch == L'/' ? L'\\' : ch;
      EXPECT_EQ(m.data, Utf8(path)) << m.name;
    }
  }
  EXPECT_EQ(got, expected);
}

TEST_F(Writer, AFileThatAnotherProgramHoldsOpenForWritingIsArchived) {
  ASSERT_TRUE(MakeFolder(tmp / L"w"));
  ASSERT_TRUE(WriteFileBytes(tmp / L"w\\log.txt", "line 1\n"));
  // The handle has write access, so another open succeeds only if it shares writing. It must stay
  // open until packing is done, or the test would show nothing.
  HANDLE writer = CreateFileW((tmp / L"w\\log.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  const auto c = PackAndRead(L"w");
  CloseHandle(writer);
  ASSERT_EQ(c.members.size(), 2u);
  EXPECT_EQ(c.members[1].data, "line 1\n");
}

TEST_F(Writer, PathsLongerThan260CharactersAreArchived) {
  // Six levels of 60-character folder names: the deepest file's path passes 400 characters.
  const std::wstring extended = L"\\\\?\\" + tmp.path();
  std::wstring relative = L"deep";
  ASSERT_TRUE(MakeFolder(extended + relative));
  for (int level = 0; level < 6; ++level) {
    // 59 letters and the level's digit make 60 characters, and the separator makes 61.
    relative += L"\\" + std::wstring(59, static_cast<wchar_t>(L'a' + level)) + std::to_wstring(level);
    ASSERT_TRUE(MakeFolder(extended + relative));
  }
  ASSERT_TRUE(WriteFileBytes(extended + relative + L"\\leaf.txt", "far down"));
  // `relative` has 4 + 6 * 61 = 370 characters; the temporary folder's path has to supply the
  // rest.
  ASSERT_GT(tmp.path().size() + relative.size(), 400u);

  std::vector<std::string> expected;
  // Each pass adds one folder, from "deep/" downwards. When no separator is left, substr takes the
  // whole path and the loop ends after that deepest folder.
  for (std::size_t at = 0; at != std::wstring::npos;) {
    at = relative.find(L'\\', at + 1);
    std::wstring folder = relative.substr(0, at) + L"/";
    for (auto& ch : folder) ch = ch == L'\\' ? L'/' : ch;
    expected.push_back(Utf8(folder));
  }
  expected.push_back(expected.back() + "leaf.txt");

  const auto c = PackAndRead(L"deep");
  std::vector<std::string> got;
  for (const auto& m : tgztest::ResolveNames(c)) got.push_back(m.name);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(tgztest::ResolveNames(c).back().data, "far down");
  // Mode and time of the deepest entries, as the runtime reports them.
  const auto& file = c.members.back();
  // Both names are over 100 bytes, so each has a long-name record in front. Counted from the end
  // come the file, its record and then the folder.
  const auto& folder = c.members[c.members.size() - 3];
  ASSERT_EQ(file.type, '\0');
  ASSERT_EQ(folder.type, '5');
  for (const auto& [header, path] : {std::pair{file.header, extended + relative + L"\\leaf.txt"},
                                      std::pair{folder.header, extended + relative}}) {
    const auto st = StatOf(path);
    EXPECT_EQ(std::stoul(header.substr(100, 8), nullptr, 8), st.mode);
    EXPECT_EQ(std::stoll(header.substr(136, 12), nullptr, 8), st.mtime);
  }
  // The tree is deeper than plain paths reach, so it is removed through the extended path.
  tgztest::RemoveTree(extended + L"deep");
}

}  // namespace
