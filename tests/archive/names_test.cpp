// Member names in the system ANSI code page, run under 1252, 1251 and 932: the bytes in
// the name field, a PAX record with the UTF-8 name for every name that isn't plain ASCII
// (also one the code page carries), and long names cut between characters.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "archive_test_support.h"
#include "temp_tree.h"
#include "tgz_reader.h"

using archivetest::Pack;
using archivetest::Utf8;
using tgz::archive::WriteStatus;
using tgztest::MakeFolder;
using tgztest::ReadTgz;
using tgztest::WriteFileBytes;

namespace {

struct NameCase {
  const wchar_t* path;      // below the leaf "names"; a folder's ends with '\'
  const char* cp1252;       // the expected name field after "names/" in each code page
  const char* cp1251;
  const char* cp932;
};

// Cyrillic, Japanese (with 0x5C as a trail byte in 932), a character whose best-fit form
// would be '/', a Latin accent, best-fit look-alikes ('A' for U+0100, '\' for the yen sign
// in 932), a character outside the 16-bit range (one default character for the pair),
// the euro sign (a different byte in each code page), a half-width katakana (one byte
// in 932), a folder the code page carries holding a name it doesn't (in 1252), and a
// plain ASCII name, the only one without a PAX record.
const NameCase kCases[] = {
    {L"\x041F\x0440\x0438\x0432\x0435\x0442.txt", "??????.txt", "\xCF\xF0\xE8\xE2\xE5\xF2.txt",
     "\x84\x50\x84\x82\x84\x79\x84\x72\x84\x75\x84\x84.txt"},
    {L"\x65E5\x672C.txt", "??.txt", "??.txt", "\x93\xFA\x96\x7B.txt"},
    {L"\x30BD\x30D5\x30C8\\", "??" "?/", "??" "?/", "\x83\x5C\x83\x74\x83\x67/"},
    {L"\x30BD\x30D5\x30C8\\\x8868.txt", "??" "?/?.txt", "??" "?/?.txt", "\x83\x5C\x83\x74\x83\x67/\x95\x5C.txt"},
    {L"a\xFF0F" L"b.txt", "a?b.txt", "a?b.txt", "a\x81\x5E" "b.txt"},
    {L"caf\x00E9.txt", "caf\xE9.txt", "caf?.txt", "caf?.txt"},
    {L"b\x0100.txt", "b?.txt", "b?.txt", "b?.txt"},
    {L"y\x00A5.txt", "y\xA5.txt", "y?.txt", "y?.txt"},
    {L"e\xD83D\xDE00.txt", "e?.txt", "e?.txt", "e?.txt"},
    {L"c\x20AC.txt", "c\x80.txt", "c\x88.txt", "c?.txt"},
    {L"k\xFF71.txt", "k?.txt", "k?.txt", "k\xB1.txt"},
    {L"\x00E9-folder\\", "\xE9-folder/", "?-folder/", "?-folder/"},
    {L"\x00E9-folder\\\x65E5\x672C.txt", "\xE9-folder/??.txt", "?-folder/??.txt", "?-folder/\x93\xFA\x96\x7B.txt"},
    {L"plain.txt", "plain.txt", "plain.txt", "plain.txt"},
};

bool PlainAscii(const std::wstring& s) {
  for (wchar_t c : s)
    if (c >= 0x80) return false;
  return true;
}

struct SeenMember {
  std::string field;  // the name field, or the long-name record's name
  std::string pax;    // the PAX path, empty when there was no PAX record
  std::vector<char> recordTypes;
};

std::vector<SeenMember> Members(const tgztest::TgzContent& c) {
  std::vector<SeenMember> out;
  SeenMember pending;
  for (const auto& m : c.members) {
    pending.recordTypes.push_back(m.type);
    if (m.type == 'x') {
      EXPECT_EQ(m.data.compare(m.data.find(' '), 6, " path="), 0) << m.data;
      EXPECT_EQ(std::stoul(m.data), m.data.size()) << "the record counts its own length";
      pending.pax = m.data.substr(m.data.find('=') + 1);
      EXPECT_EQ(pending.pax.back(), '\n');
      pending.pax.pop_back();
    } else if (m.type == 'L') {
      pending.field = m.data.c_str();
    } else {
      if (pending.field.empty()) pending.field = m.name;
      out.push_back(pending);
      pending = SeenMember{};
    }
  }
  return out;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  while (n-- > 0) out += s;
  return out;
}

const char* Expected(const NameCase& c, UINT acp) {
  return acp == 1251 ? c.cp1251 : acp == 932 ? c.cp932 : c.cp1252;
}

class Names : public ::testing::Test {
 protected:
  void SetUp() override {
    acp = GetACP();
    ASSERT_TRUE(acp == 1252 || acp == 1251 || acp == 932) << "run under 1252, 1251 or 932, not " << acp;
    // Each registration names the code page its locale must give.
    if (const char* expected = std::getenv("TGZ_EXPECT_ACP")) {
      ASSERT_EQ(acp, std::strtoul(expected, nullptr, 10));
    }
    ASSERT_TRUE(MakeFolder(tmp / L"names"));
  }
  UINT acp = 0;
  tgztest::TempFolder tmp;
};

TEST_F(Names, HeaderNamesAreAnsiAndPaxRecordsCarryEveryNameOutsideAscii) {
  for (const NameCase& c : kCases) {
    const std::wstring path = tmp / (L"names\\" + std::wstring(c.path));
    if (path.back() == L'\\') ASSERT_TRUE(MakeFolder(path.substr(0, path.size() - 1)));
    else ASSERT_TRUE(WriteFileBytes(path, Utf8(c.path)));
  }
  ASSERT_EQ(Pack(tmp.path(), L"names", tmp / L"out.tgz"), WriteStatus::Ok);
  const auto content = ReadTgz(tmp / L"out.tgz");
  ASSERT_EQ(content.error, "");
  const auto members = Members(content);
  ASSERT_EQ(members.size(), 1 + std::size(kCases));
  EXPECT_EQ(members[0].field, "names/");
  EXPECT_EQ(members[0].pax, "");

  for (const NameCase& c : kCases) {
    const std::string expected = Expected(c, acp);
    SCOPED_TRACE(Utf8(c.path) + " under code page " + std::to_string(acp));
    bool found = false;
    for (const auto& m : members) {
      if (m.field != "names/" + expected) continue;
      found = true;
      std::wstring wide = L"names/" + std::wstring(c.path);
      for (auto& ch : wide) ch = ch == L'\\' ? L'/' : ch;
      EXPECT_EQ(m.pax, PlainAscii(wide) ? "" : Utf8(wide));
      EXPECT_EQ(m.recordTypes.back(), wide.back() == L'/' ? '5' : '\0');
    }
    EXPECT_TRUE(found) << "no member has the expected name field";
  }
}

// Names past 100 bytes outside ASCII: the PAX record alone names the member (no long-name
// record, whose ANSI form would be a second name), and the name field holds the ANSI form
// cut after a whole character: in 932 a folder of 2-byte characters keeps 98 bytes and
// '/', a file one byte off that rhythm 99 bytes (in 1252 and 1251 those two names are
// 60 default characters, short enough to go whole).
TEST_F(Names, LongNamesOutsideAsciiHaveOnlyAPaxRecordAndACutBetweenCharacters) {
  const std::wstring folder = std::wstring(60, L'\x65E5') + L"\\";
  const std::wstring file = L"a" + std::wstring(60, L'\x65E5') + L".txt";
  const std::wstring outside = L"\x9577\x3044\x540D\x524D" + std::wstring(100, L'x') + L"\\";
  for (const std::wstring& name : {folder, file, outside}) {
    if (name.back() == L'\\') ASSERT_TRUE(MakeFolder(tmp / (L"names\\" + name.substr(0, name.size() - 1))));
    else ASSERT_TRUE(WriteFileBytes(tmp / (L"names\\" + name), "x"));
  }
  ASSERT_EQ(Pack(tmp.path(), L"names", tmp / L"out.tgz"), WriteStatus::Ok);
  const auto members = Members(ReadTgz(tmp / L"out.tgz"));
  ASSERT_EQ(members.size(), 4u);

  const std::string nichi = acp == 932 ? "\x93\xFA" : "?";
  struct {
    std::wstring name;
    std::string field;
  } expected[] = {
      {folder, acp == 932 ? "names/" + Repeat(nichi, 46) + "/" : "names/" + Repeat(nichi, 60) + "/"},
      {file, acp == 932 ? "names/a" + Repeat(nichi, 46) : "names/a" + Repeat(nichi, 60) + ".txt"},
      {outside, "names/" + std::string(acp == 932 ? "\x92\xB7\x82\xA2\x96\xBC\x91\x4F" : "????") +
                    std::string(acp == 932 ? 85 : 89, 'x') + "/"},
  };
  for (const auto& e : expected) {
    std::wstring wide = L"names/" + e.name;
    for (auto& ch : wide) ch = ch == L'\\' ? L'/' : ch;
    SCOPED_TRACE(Utf8(wide));
    bool found = false;
    for (const auto& m : members) {
      if (m.pax != Utf8(wide)) continue;
      found = true;
      EXPECT_EQ(m.recordTypes, (std::vector<char>{'x', wide.back() == L'/' ? '5' : '\0'}));
      EXPECT_EQ(m.field, e.field);
    }
    EXPECT_TRUE(found) << "no member has the PAX path";
  }
}

}  // namespace
