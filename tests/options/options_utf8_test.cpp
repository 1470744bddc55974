// The conversions of the core with a code page that needs more than 2 bytes for one
// 16-bit character (UTF-8, which Wine's ANSI code page can't be switched to): the 8-bit
// string is never cut, the sizes of the single- and double-byte code pages hold where the
// text fits them, and an encoded result over 65535 bytes gets 2.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "options/options_conversion.h"
#include "options/options_records.h"
#include "options_fixtures.h"

namespace optionstest {
namespace {

const std::wstring kEuro(1, L'\u20ac');  // 3 bytes in UTF-8
const std::string kEuroUtf8 = "\xe2\x82\xac";

std::wstring Repeat(const std::wstring& s, std::size_t n) {
  std::wstring out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}
std::string Repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Utf8CodePage, EncodedResultsAreSizedByTheConversionWhereTwoBytesPerUnitDoNotSuffice) {
  const struct Case {
    const char* name;
    std::wstring wide;
    std::string utf8;
    int32_t code;
    uint16_t total;
  } cases[] = {
      {"5 ASCII characters", L"a.htm", "a.htm", 0, 24},            // 12 + 2 x 6
      {"5 euro signs", Repeat(kEuro, 5), Repeat(kEuroUtf8, 5), 0, 28},  // 12 + 15 + 1
      {"largest that fits", Repeat(kEuro, 21840), Repeat(kEuroUtf8, 21840), 0, 65533},  // 12 + 65520 + 1
      {"one character more", Repeat(kEuro, 21841), "", 2, 0},                         // 65536
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = Encoded(c.wide, 1);
    FormatOptions* ansi = Sentinel();
    ASSERT_EQ(tgz::ConvertUnicodeToAnsi(reinterpret_cast<const FormatOptions*>(source.data()), CP_UTF8, &ansi), c.code);
    if (c.code != 0) {
      EXPECT_EQ(ansi, nullptr);
      continue;
    }
    EXPECT_EQ(ansi->totalSize, c.total);
    EXPECT_EQ(ansi->size, c.total);
    EXPECT_EQ(PathOf<char>(ansi), c.utf8);
    // Back to Unicode reserves 2 bytes per 8-bit unit: the largest case no longer fits.
    FormatOptions* back = nullptr;
    const bool fits = 12 + 2 * (c.utf8.size() + 1) <= 65535;
    ASSERT_EQ(tgz::ConvertAnsiToUnicode(ansi, CP_UTF8, &back), fits ? 0 : 2);
    if (fits) {
      EXPECT_EQ(PathOf<wchar_t>(back), c.wide);
    }
    tgz::FreeOptions(back);
    tgz::FreeOptions(ansi);
  }
}

TEST(Utf8CodePage, DecodedResultsKeepTheWholeString) {
  const std::wstring wide = L"C:\\" + Repeat(kEuro, 40);
  const std::string source = Decoded(wide.c_str(), 1);
  FormatOptions* ansi = nullptr;
  ASSERT_EQ(tgz::ConvertUnicodeToAnsi(reinterpret_cast<const FormatOptions*>(source.data()), CP_UTF8, &ansi), 0);
  EXPECT_EQ(ansi->totalSize, 0);
  EXPECT_EQ(PathOf<char>(ansi), "C:\\" + Repeat(kEuroUtf8, 40));
  tgz::FreeOptions(ansi);
}

}  // namespace
}  // namespace optionstest
