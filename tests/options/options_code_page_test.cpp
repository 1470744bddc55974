// The conversions under the system's ANSI code page: 1252 in the default run, 932 in the
// run with LC_ALL=ja_JP.UTF-8, where a Japanese path takes two bytes per character.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "options_fixtures.h"

namespace optionstest {
namespace {

// A path whose characters all belong to the running code page, in both variants.
struct PathPair {
  std::wstring wide;
  std::string ansi;
};

PathPair PathForThisCodePage() {
  switch (GetACP()) {
    case 932:  // C:\出力\表レポート: 表 ends in 0x5C, ポ in 0x7C, both trail bytes
      return {L"C:\\\u51fa\u529b\\\u8868\u30ec\u30dd\u30fc\u30c8",
              "C:\\\x8f\x6f\x97\xcd\\\x95\x5c\x83\x8c\x83\x7c\x81\x5b\x83\x67"};
    case 1252:
      return {L"C:\\Berichte\\\u00dc" L"bersicht f\u00fcr J\u00e4nner", "C:\\Berichte\\\xdc" "bersicht f\xfcr J\xe4nner"};
    default:
      return {L"C:\\out\\html", "C:\\out\\html"};
  }
}

class CodePage : public ::testing::Test {
 protected:
  // Converts `source` and returns the result (the test frees it); fails on any error.
  FormatOptions* Convert(Direction d, const FormatOptions* source) {
    FormatOptions* result = Sentinel();
    EXPECT_EQ(api.Convert(d, source, &result), 0);
    return result == Sentinel() ? nullptr : result;
  }
  OptionsApi api{L"tgzexport.dll"};
};

// The run registered for a code page says which one it expects, so a run that silently
// fell back to another code page fails here instead of passing untested.
TEST_F(CodePage, IsTheOneThisRunAsksFor) {
  const char* expected = std::getenv("TGZ_EXPECT_ACP");
  ASSERT_NE(expected, nullptr) << "register the test with TGZ_EXPECT_ACP";
  EXPECT_EQ(GetACP(), static_cast<UINT>(std::atoi(expected)));
}

// Unicode to ANSI and back, and ANSI to Unicode and back, in both forms: compress and the
// path survive, the ANSI path has the code page's bytes, and the encoded sizes are the
// reserved ones (2 bytes per unit of the source, terminator included).
TEST_F(CodePage, RoundTripsKeepCompressAndThePath) {
  const PathPair p = PathForThisCodePage();
  if (GetACP() == 932) {
    EXPECT_EQ(p.ansi.size(), 4 + 2 * (p.wide.size() - 4)) << "two bytes per Japanese character";
  }
  for (bool encoded : {true, false}) {
    for (uint32_t compress : {1u, 0u}) {
      SCOPED_TRACE(std::string(encoded ? "encoded" : "decoded") + ", compress " + std::to_string(compress));
      const std::string wideSource = encoded ? Encoded(p.wide, compress) : Decoded(p.wide.c_str(), compress);
      const std::string ansiSource = encoded ? Encoded(p.ansi, compress) : Decoded(p.ansi.c_str(), compress);

      FormatOptions* ansi = Convert(Direction::UnicodeToAnsi, reinterpret_cast<const FormatOptions*>(wideSource.data()));
      ASSERT_NE(ansi, nullptr);
      EXPECT_EQ(PathOf<char>(ansi), p.ansi);
      EXPECT_EQ(ansi->compress, compress);
      if (encoded) {
        EXPECT_EQ(ansi->totalSize, 12 + 2 * (p.wide.size() + 1));
      }
      FormatOptions* back = Convert(Direction::AnsiToUnicode, ansi);
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(PathOf<wchar_t>(back), p.wide);
      EXPECT_EQ(back->compress, compress);
      EXPECT_EQ(back->totalSize == 0, !encoded);
      if (encoded) {
        EXPECT_EQ(back->totalSize, 12 + 2 * (PathOf<char>(ansi).size() + 1));
      }
      api.Free(back);
      api.Free(ansi, true);

      FormatOptions* wide = Convert(Direction::AnsiToUnicode, reinterpret_cast<const FormatOptions*>(ansiSource.data()));
      ASSERT_NE(wide, nullptr);
      EXPECT_EQ(PathOf<wchar_t>(wide), p.wide);
      FormatOptions* again = Convert(Direction::UnicodeToAnsi, wide);
      ASSERT_NE(again, nullptr);
      EXPECT_EQ(PathOf<char>(again), p.ansi);
      EXPECT_EQ(again->compress, compress);
      api.Free(again, true);
      api.Free(wide);
    }
  }
}

// A string whose last byte is a lead byte of 932 (and an ordinary character of 1252):
// whatever the code page makes of it, the Unicode string ends inside its room.
TEST_F(CodePage, AStringEndingInALeadByteStaysTerminated) {
  const std::string text = "C:\\\x82";
  for (bool encoded : {true, false}) {
    SCOPED_TRACE(encoded ? "encoded" : "decoded");
    const std::string source = encoded ? Encoded(text, 1) : Decoded(text.c_str(), 1);
    HostRecord host(source);
    FormatOptions* wide = Convert(Direction::AnsiToUnicode, host.get());
    ASSERT_NE(wide, nullptr);
    const std::size_t room = text.size() + 1;  // 16-bit units reserved for the string
    if (encoded) {
      EXPECT_EQ(wide->totalSize, 12 + 2 * room);
    }
    const wchar_t* s = encoded ? reinterpret_cast<const wchar_t*>(reinterpret_cast<const char*>(wide) + 12)
                               : wide->folderPath.pointer;
    std::size_t n = 0;
    while (n < room && s[n]) ++n;
    EXPECT_LT(n, room);
    EXPECT_EQ(std::wstring(s, 3), L"C:\\");
    EXPECT_TRUE(host.Unchanged());
    api.Free(wide);
  }
}

}  // namespace
}  // namespace optionstest
