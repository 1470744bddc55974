// Strings of the current ANSI code page: registered once with the default code page 1252
// and once with 932 (double-byte), where the same tests check Shift-JIS strings.
#include <string>

#include "translation_test_support.h"

namespace tgztest {
namespace {

struct CodePageText {
  UINT codePage;
  std::string bytes;     // a string in that code page
  std::wstring text;     // what it reads as
  std::string faceName;  // exactly 32 bytes, no terminator
  std::wstring face;     // what the 32-unit field holds
};

const CodePageText* ForThisCodePage() {
  static const CodePageText kTexts[] = {
      {1252, "Caf\xe9 \x80 \xdf", L"Caf\u00e9 \u20ac \u00df", std::string(31, '\xe9') + "z", std::wstring(31, L'\u00e9')},
      // "日本語" and a half-width katakana; the face name is sixteen double-byte characters
      {932, "\x93\xfa\x96\x7b\x8c\xea \xb1", L"\u65e5\u672c\u8a9e \uff71",
       [] { std::string s; for (int i = 0; i < 16; ++i) s += "\x82\xa0"; return s; }(), std::wstring(16, L'\u3042')},
  };
  for (const CodePageText& t : kTexts)
    if (t.codePage == GetACP()) return &t;
  return nullptr;
}

using CodePageTest = TranslationTest;

TEST_F(CodePageTest, StringsFieldsAndInPlaceNamesInTheThreadCodePage) {
  const CodePageText* t = ForThisCodePage();
  if (!t) GTEST_SKIP() << "no strings for code page " << GetACP();
  std::printf("ANSI code page %u\n", GetACP());

  auto& dm = g.Block(148).inlineText(0x00, t->faceName, 32).inlineText(0x46, t->bytes, 32);
  auto& font = g.Record(82).inlineText(0x22, t->faceName, 32).str(0x4a, t->bytes.c_str());
  auto& value = g.Record(24).str(0x06, t->bytes.c_str());
  auto& init = g.Record(128).str(0x06, t->bytes.c_str()).ptr(0x20, dm).ptr(0x34, value);
  Translated r = Translate(RecordType::InitRecord, init);
  ASSERT_TRUE(r);
  EXPECT_EQ(r.view().wstr(0x06), t->text);
  EXPECT_EQ(r.view().at(0x34).wstr(0x06), t->text);
  EXPECT_EQ(r.view().at(0x20).inlineText(0x00, 32), t->face);
  EXPECT_EQ(r.view().at(0x20).inlineText(0x66, 32), t->text);

  Translated f = Translate(RecordType::FontRecord, font);
  ASSERT_TRUE(f);
  EXPECT_EQ(f.view().inlineText(0x22, 32), t->face);
  EXPECT_EQ(f.view().wstr(0x6a), t->text);
}

}  // namespace
}  // namespace tgztest
