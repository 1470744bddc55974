// The conversions' results end with a terminator inside their room whatever the text
// conversion wrote: the test hook makes it fill the whole room without one.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "options/options_conversion.h"
#include "options/options_records.h"
#include "options_fixtures.h"
#include "support/text.h"

namespace optionstest {
namespace {

// The room that holds a result's string: the bytes from the string to the end of the
// encoded block, or the whole separate block of a decoded record (the module heap is the
// process heap).
std::string RoomOf(const FormatOptions* r) {
  if (r->totalSize != 0) {
    const char* block = reinterpret_cast<const char*>(r);
    return std::string(block + r->folderPath.offset, block + r->totalSize);
  }
  const void* text = r->folderPath.pointer;
  const SIZE_T bytes = HeapSize(GetProcessHeap(), 0, text);
  return std::string(static_cast<const char*>(text), bytes);
}

TEST(UnterminatedConversions, EveryResultEndsWithATerminatorInsideItsRoom) {
  const std::string ansi = "C:\\out\\html";
  const std::wstring wide = L"C:\\out\\html";
  const std::wstring euros(4, L'\u20ac');  // UTF-8 needs more room than 2 bytes a unit
  const struct Case {
    const char* name;
    bool toUnicode;
    UINT codePage;
    std::string source;
  } cases[] = {
      {"ANSI to Unicode, encoded", true, CP_ACP, Encoded(ansi, 1)},
      {"ANSI to Unicode, decoded", true, CP_ACP, Decoded(ansi.c_str(), 1)},
      {"Unicode to ANSI, encoded", false, CP_ACP, Encoded(wide, 1)},
      {"Unicode to ANSI, decoded", false, CP_ACP, Decoded(wide.c_str(), 1)},
      {"Unicode to UTF-8, encoded", false, CP_UTF8, Encoded(euros, 1)},
      {"Unicode to UTF-8, decoded", false, CP_UTF8, Decoded(euros.c_str(), 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostRecord host(c.source);
    FormatOptions* made = nullptr;
    tgz::UnterminatedConversions().Arm(tgz::FailMode::FromOn, 1);
    const int32_t code = c.toUnicode ? tgz::ConvertAnsiToUnicode(host.get(), c.codePage, &made)
                                     : tgz::ConvertUnicodeToAnsi(host.get(), c.codePage, &made);
    const long filled = tgz::UnterminatedConversions().injected();
    tgz::UnterminatedConversions().Arm(tgz::FailMode::None, 0);
    ASSERT_EQ(code, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(filled, 1) << "the one conversion into the result filled its room";
    const std::string room = RoomOf(made);
    const std::size_t unit = c.toUnicode ? 2 : 1;
    ASSERT_GE(room.size(), 2 * unit);
    // Every unit but the last is the conversion's; the last is the module's terminator.
    EXPECT_EQ(room.substr(room.size() - unit), std::string(unit, '\0')) << "no terminator inside the room";
    for (std::size_t at = 0; at + unit < room.size(); at += unit)
      ASSERT_EQ(room[at], 'X') << "at byte " << at << " of " << room.size();
    tgz::FreeOptions(made);
  }
}

}  // namespace
}  // namespace optionstest
