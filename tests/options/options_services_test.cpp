// The format-options services as a host uses them: an open export's options encoded and
// decoded, records freed under both names, and the two conversions in both forms, with
// bad records, short and long ones, and the host's record unchanged after every call.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "heap_hooks_api.h"
#include "options_fixtures.h"

namespace optionstest {
namespace {

class Services : public ::testing::Test {
 protected:
  OptionsApi api{L"tgzexport.dll"};
};

// Opens an export of the decoded options for `path`; the test closes it.
void* OpenExport(OptionsApi& api, const std::wstring& path, uint32_t compress) {
  const std::string options = Decoded(path.c_str(), compress);
  void* instance = nullptr;
  EXPECT_EQ(api.Open(options.data(), &instance), 0);
  return instance;
}

TEST_F(Services, EncodeGivesTheFlatBlockOfThePath) {
  for (uint32_t compress : {1u, 0u}) {
    void* instance = OpenExport(api, L"C:\\out\\html", compress);
    FormatOptions* block = Sentinel();
    uint16_t size = 0;
    ASSERT_EQ(api.Encode(instance, &block, &size), 0);
    EXPECT_EQ(size, 36);
    ASSERT_EQ(block->totalSize, 36);
    EXPECT_EQ(BlockOf(block), Encoded(std::wstring(L"C:\\out\\html"), compress));
    EXPECT_EQ(api.Free(block), 0);
    EXPECT_EQ(api.Close(instance), 0);
  }
}

TEST_F(Services, EncodingAnExportOpenedFromABlockGivesTheSameBlock) {
  const std::string host = Encoded(std::wstring(L"D:\\reports\\2024\\q1"), 1);
  void* instance = nullptr;
  ASSERT_EQ(api.Open(host.data(), &instance), 0);
  FormatOptions* block = nullptr;
  uint16_t size = 0;
  ASSERT_EQ(api.Encode(instance, &block, &size), 0);
  EXPECT_EQ(size, host.size());
  EXPECT_EQ(BlockOf(block), host);
  api.Free(block);
  api.Close(instance);
}

TEST_F(Services, DecodeGivesARecordWithASeparateCopyOfThePath) {
  std::wstring path = L"C:\\out\\html";
  void* instance = OpenExport(api, path, 1);
  path[0] = L'X';  // the host's string changes after the export opened: the copy does not
  FormatOptions* record = Sentinel();
  ASSERT_EQ(api.Decode(instance, &record), 0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->size, 12);
  EXPECT_EQ(record->totalSize, 0);
  EXPECT_EQ(record->compress, 1u);
  EXPECT_NE(record->folderPath.pointer, path.c_str());
  EXPECT_EQ(PathOf<wchar_t>(record), L"C:\\out\\html");
  EXPECT_EQ(api.Free(record), 0);
  api.Close(instance);
}

// Null out-pointers get 5 and no crash; Encode stores nothing on a failure.
TEST_F(Services, EncodeAndDecodeRejectNullOutPointers) {
  void* instance = OpenExport(api, L"C:\\out\\html", 1);
  FormatOptions* block = Sentinel();
  uint16_t size = 0x5A5A;
  EXPECT_EQ(api.Encode(instance, nullptr, &size), 5);
  EXPECT_EQ(size, 0x5A5A);
  EXPECT_EQ(api.Encode(instance, &block, nullptr), 5);
  EXPECT_EQ(block, Sentinel());
  EXPECT_EQ(api.Decode(instance, nullptr), 5);
  api.Close(instance);
}

// size and totalSize are 16-bit: a path whose block would pass 65535 bytes gets 2 and no
// block at all (never one smaller than its string). The decoded form has no such limit.
TEST_F(Services, EncodeRefusesABlockOver65535Bytes) {
  const struct Case {
    std::size_t chars;   // path length without the terminator
    int32_t code;
  } cases[] = {{32760, 0}, {32761, 2}, {40000, 2}};  // 12 + 2 x 32761 = 65534
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chars);
    std::wstring path = L"C:\\";
    while (path.size() + 9 < c.chars) path += L"abcdefgh\\";
    path += std::wstring(c.chars - path.size(), L'x');
    void* instance = OpenExport(api, path, 1);
    FormatOptions* block = Sentinel();
    uint16_t size = 0x5A5A;
    EXPECT_EQ(api.Encode(instance, &block, &size), c.code);
    if (c.code == 0) {
      EXPECT_EQ(size, 65534);
      EXPECT_EQ(PathOf<wchar_t>(block), path);
      api.Free(block);
    } else {
      EXPECT_EQ(block, Sentinel());
      EXPECT_EQ(size, 0x5A5A);
    }
    FormatOptions* record = nullptr;
    ASSERT_EQ(api.Decode(instance, &record), 0);
    EXPECT_EQ(PathOf<wchar_t>(record), path);
    api.Free(record);
    api.Close(instance);
  }
}

// Each exported name has a wrapper of its own (its own trace line); both names reach one
// function, so both accept null, and below both free every kind of record.
TEST_F(Services, FreeAcceptsNullUnderBothNames) {
  EXPECT_EQ(api.Free(nullptr), 0);
  EXPECT_EQ(api.Free(nullptr, true), 0);
}

// What Free releases, counted by the test build's heap: the block alone for an encoded
// record, the string and the record for a decoded one, ANSI records too, whichever of its
// two names frees it.
TEST(FreeReleases, TheRecordAndADecodedRecordsString) {
  OptionsApi api{L"tgzexport_hooks.dll"};
  tgztest::HeapHooks hooks{api.dll()};
  void* instance = OpenExport(api, L"C:\\out\\html", 1);
  const std::string ansiPath = "C:\\out\\html";
  const std::string ansiBlock = Encoded(ansiPath, 1);
  const std::string ansiDecoded = Decoded(ansiPath.c_str(), 1);
  auto toAnsi = [&](const std::string& source, FormatOptions** r) {
    FormatOptions* wide = nullptr;
    EXPECT_EQ(api.Convert(Direction::AnsiToUnicode, source.data(), &wide), 0);
    const int32_t code = api.Convert(Direction::UnicodeToAnsi, wide, r);
    api.Free(wide);
    return code;
  };
  const struct Case {
    const char* name;
    std::function<int32_t(FormatOptions**)> make;
    bool ansi;
    long blocks;
  } cases[] = {
      {"encoded", [&](FormatOptions** r) { uint16_t s; return api.Encode(instance, r, &s); }, false, 1},
      {"decoded", [&](FormatOptions** r) { return api.Decode(instance, r); }, false, 2},
      {"ANSI encoded", [&](FormatOptions** r) { return toAnsi(ansiBlock, r); }, true, 1},
      {"ANSI decoded", [&](FormatOptions** r) { return toAnsi(ansiDecoded, r); }, true, 2},
  };
  for (const Case& c : cases) {
    for (const bool ansiName : {c.ansi, !c.ansi}) {
      SCOPED_TRACE(std::string(c.name) + (ansiName ? ", freed as UXFFreeFormatOptions" : ", freed as UXFFreeFormatOptionsW"));
      hooks.Track();
      FormatOptions* record = nullptr;
      ASSERT_EQ(c.make(&record), 0);
      EXPECT_EQ(hooks.Count().live, c.blocks);
      EXPECT_EQ(api.Free(record, ansiName), 0);
      EXPECT_EQ(hooks.Count().live, 0);
      EXPECT_EQ(hooks.Count().unknown_releases, 0);
      hooks.StopTracking();
    }
  }
  api.Close(instance);
}

// ---- the conversions -----------------------------------------------------------------

struct Converted {
  int32_t code = -100;
  FormatOptions* result = nullptr;
  bool sourceUnchanged = false;
};

Converted Convert(OptionsApi& api, Direction d, const std::string& bytes, DWORD protect = PAGE_READWRITE) {
  HostRecord host(bytes, protect);
  Converted c;
  c.result = Sentinel();
  c.code = api.Convert(d, host.get(), &c.result);
  c.sourceUnchanged = protect == PAGE_NOACCESS || host.Unchanged();
  return c;
}

// Records the module refuses with 5 in both directions, storing null, reading nothing
// outside them and leaving them as they were.
TEST_F(Services, ConversionsRejectBadRecordsWith5) {
  const std::string a = "report.x";
  const std::wstring w = L"report.x";
  const struct Case {
    const char* name;
    std::string ansi, wide;  // the same case as an ANSI and as a Unicode record
    DWORD protect;
  } cases[] = {
      {"size 0", Fixed(0, 0, 1, 0), Fixed(0, 0, 1, 0), PAGE_READWRITE},
      {"size 1", Fixed(1, 0, 1, 0), Fixed(1, 0, 1, 0), PAGE_READWRITE},
      {"size 1, 2 bytes", std::string("\x01\x00", 2), std::string("\x01\x00", 2), PAGE_READWRITE},
      {"size 2: no options", std::string("\x02\x00", 2), std::string("\x02\x00", 2), PAGE_READWRITE},
      {"size 7: no options", Fixed(7, 12, 1, 20).substr(0, 7), Fixed(7, 12, 1, 28).substr(0, 7), PAGE_READWRITE},
      {"size 11: no options", Encoded(a, 1).replace(0, 1, "\x0b"), Encoded(w, 1).replace(0, 1, "\x0b"), PAGE_READWRITE},
      {"read-only page", Encoded(a, 1), Encoded(w, 1), PAGE_READONLY},
      {"no-access page", Encoded(a, 1), Encoded(w, 1), PAGE_NOACCESS},
      {"totalSize below 12", Fixed(8, 0, 1, 8), Fixed(8, 0, 1, 8), PAGE_READWRITE},
      {"offset at the block's end", Fixed(20, 20, 1, 20) + "report.x", Fixed(28, 28, 1, 28) + Bytes(w),
       PAGE_READWRITE},
      {"offset far outside", Fixed(20, 0x10000, 1, 20) + std::string("report.\0", 8),
       Fixed(28, 0x10000, 1, 28) + Bytes(std::wstring(L"report.\0", 8)), PAGE_READWRITE},
      {"no terminator inside", Fixed(20, 12, 1, 20) + "report.x", Fixed(28, 12, 1, 28) + Bytes(L"report.x"),
       PAGE_READWRITE},
      {"unaligned zero bytes are no wide terminator", Fixed(20, 12, 1, 20) + "report.x",
       Fixed(20, 12, 1, 20) + std::string("r\0\0ep\0x\0", 8), PAGE_READWRITE},
      {"totalSize past readable memory", Fixed(20, 12, 1, 200) + std::string("report.\0", 8),
       Fixed(28, 12, 1, 200) + Bytes(std::wstring(L"report.\0", 8)), PAGE_READWRITE},
  };
  for (Direction d : {Direction::AnsiToUnicode, Direction::UnicodeToAnsi}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(Name(d)) + ": " + c.name);
      const Converted r = Convert(api, d, d == Direction::AnsiToUnicode ? c.ansi : c.wide, c.protect);
      EXPECT_EQ(r.code, 5);
      EXPECT_EQ(r.result, nullptr);
      EXPECT_TRUE(r.sourceUnchanged);
    }
  }
}

TEST_F(Services, ConversionsAnswerANullSourceWith0AndANullResultPointerWith5) {
  for (Direction d : {Direction::AnsiToUnicode, Direction::UnicodeToAnsi}) {
    SCOPED_TRACE(Name(d));
    FormatOptions* result = Sentinel();
    EXPECT_EQ(api.Convert(d, nullptr, &result), 0);
    EXPECT_EQ(result, nullptr);
    const std::string record = Decoded(nullptr, 1);
    EXPECT_EQ(api.Convert(d, record.data(), nullptr), 5);
    EXPECT_EQ(api.Convert(d, nullptr, nullptr), 5);
  }
}

// Encoded sources: the result is a block made the module's way, whatever the source's
// size, offset and spare bytes; a source that ends exactly at a no-access page works.
// ANSI results compare up to their string's terminator: the bytes after it carry no meaning.
TEST_F(Services, EncodedSourcesGiveBlocksOfTheTargetVariant) {
  const struct Case {
    const char* name;
    Direction d;
    std::string source, result;
  } cases[] = {
      {"ANSI, 7-byte string in 20 bytes", Direction::AnsiToUnicode, Encoded(std::string("rep.txt"), 1),
       Encoded(std::wstring(L"rep.txt"), 1)},  // 28 bytes
      {"ANSI report.x", Direction::AnsiToUnicode, Encoded(std::string("report.x"), 1),
       Encoded(std::wstring(L"report.x"), 1)},  // 21 bytes to 30
      {"ANSI, no string", Direction::AnsiToUnicode, Fixed(12, 0, 1, 12), Fixed(12, 0, 1, 12)},
      {"ANSI, empty string", Direction::AnsiToUnicode, Fixed(13, 12, 0, 13) + std::string(1, '\0'),
       Fixed(14, 12, 0, 14) + std::string(2, '\0')},
      {"ANSI, size 12 and totalSize 60", Direction::AnsiToUnicode,
       Fixed(12, 12, 1, 60) + "report.x" + std::string(40, '\0'), Encoded(std::wstring(L"report.x"), 1)},
      {"ANSI, string after spare bytes", Direction::AnsiToUnicode,
       Fixed(28, 20, 7, 28) + "spare!!!" + std::string("a.htm\0", 6) + "zz", Encoded(std::wstring(L"a.htm"), 7)},
      {"Unicode, no string", Direction::UnicodeToAnsi, Fixed(12, 0, 0, 12), Fixed(12, 0, 0, 12)},
      {"Unicode, empty string", Direction::UnicodeToAnsi, Fixed(14, 12, 1, 14) + std::string(2, '\0'),
       Fixed(14, 12, 1, 14) + std::string(1, '\0')},
      {"Unicode, size 12 and totalSize 60", Direction::UnicodeToAnsi,
       Fixed(12, 12, 1, 60) + Bytes(std::wstring(L"report.x", 9)) + std::string(30, '\0'),
       Fixed(30, 12, 1, 30) + std::string("report.x", 9)},
      {"Unicode, string after spare bytes", Direction::UnicodeToAnsi,
       Fixed(36, 16, 0, 36) + "pad!" + Bytes(std::wstring(L"a.htm", 6)) + std::string(8, 'z'),
       Fixed(24, 12, 0, 24) + std::string("a.htm", 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Converted r = Convert(api, c.d, c.source);
    ASSERT_EQ(r.code, 0);
    EXPECT_TRUE(r.sourceUnchanged);
    EXPECT_EQ(BlockOf(r.result).substr(0, c.result.size()), c.result);
    api.Free(r.result, c.d == Direction::UnicodeToAnsi);
  }
}

// Unicode to ANSI reserves 2 bytes per 16-bit unit; what follows the 8-bit string's
// terminator carries no meaning.
TEST_F(Services, AFiveCharacterUnicodePathGivesA24ByteAnsiBlock) {
  const Converted r = Convert(api, Direction::UnicodeToAnsi, Encoded(std::wstring(L"a.htm"), 1));
  ASSERT_EQ(r.code, 0);
  EXPECT_TRUE(r.sourceUnchanged);
  EXPECT_EQ(BlockOf(r.result).substr(0, 18), Fixed(24, 12, 1, 24) + std::string("a.htm\0", 6));
  api.Free(r.result, true);
}

// Decoded sources, of size 12 or larger (bytes past 12 ignored): a decoded result with a
// new, separate string, or a null one.
TEST_F(Services, DecodedSourcesGiveDecodedRecordsOfTheTargetVariant) {
  const std::string a = "C:\\out\\html";
  const std::wstring w = L"C:\\out\\html";
  for (uint16_t size : {12, 40}) {
    for (Direction d : {Direction::AnsiToUnicode, Direction::UnicodeToAnsi}) {
      const bool toWide = d == Direction::AnsiToUnicode;
      for (bool withPath : {true, false}) {
        SCOPED_TRACE(std::string(Name(d)) + ", size " + std::to_string(size) + (withPath ? "" : ", null path"));
        const void* path = withPath ? (toWide ? static_cast<const void*>(a.c_str()) : w.c_str()) : nullptr;
        const Converted r = Convert(api, d, Decoded(path, 0x10001, size));
        ASSERT_EQ(r.code, 0);
        EXPECT_TRUE(r.sourceUnchanged);
        EXPECT_EQ(r.result->size, 12);
        EXPECT_EQ(r.result->compress, 0x10001u);
        EXPECT_EQ(r.result->totalSize, 0);
        if (!withPath) {
          EXPECT_EQ(r.result->folderPath.pointer, nullptr);
        } else {
          EXPECT_NE(static_cast<const void*>(r.result->folderPath.pointer), path);  // a new string
          if (toWide) {
            EXPECT_EQ(PathOf<wchar_t>(r.result), w);
          } else {
            EXPECT_EQ(PathOf<char>(r.result), a);
          }
        }
        api.Free(r.result, !toWide);
      }
    }
  }
}

// An ANSI block's string may be long enough that its Unicode block would pass 65535
// bytes: 2, no result. Decoded records have no such limit; a Unicode block of the largest
// size converts to an ANSI block of the same size.
TEST_F(Services, LongPathsFitThe16BitSizeOrGet2) {
  const struct Case {
    const char* name;
    Direction d;
    std::string source;
    int32_t code;
    std::size_t resultSize;  // totalSize, or 0 for a decoded result
  } cases[] = {
      {"ANSI block, 32760 bytes", Direction::AnsiToUnicode, Encoded(std::string(32760, 'a'), 1), 0, 65534},
      {"ANSI block, 32761 bytes", Direction::AnsiToUnicode, Encoded(std::string(32761, 'a'), 1), 2, 0},
      {"ANSI block, 65000 bytes", Direction::AnsiToUnicode, Encoded(std::string(65000, 'a'), 1), 2, 0},
      {"Unicode block, 32760 units", Direction::UnicodeToAnsi, Encoded(std::wstring(32760, L'a'), 1), 0, 65534},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Converted r = Convert(api, c.d, c.source);
    EXPECT_EQ(r.code, c.code);
    EXPECT_TRUE(r.sourceUnchanged);
    if (c.code != 0) {
      EXPECT_EQ(r.result, nullptr);
      continue;
    }
    EXPECT_EQ(r.result->totalSize, c.resultSize);
    EXPECT_EQ(r.result->size, c.resultSize);
    if (c.d == Direction::AnsiToUnicode) {
      EXPECT_EQ(PathOf<wchar_t>(r.result), std::wstring(32760, L'a'));
    }
    else EXPECT_EQ(PathOf<char>(r.result), std::string(32760, 'a'));
    api.Free(r.result);
  }
  const std::string longAnsi(100000, 'b');
  const Converted r = Convert(api, Direction::AnsiToUnicode, Decoded(longAnsi.c_str(), 1));
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(PathOf<wchar_t>(r.result), std::wstring(100000, L'b'));
  api.Free(r.result);
}

}  // namespace
}  // namespace optionstest
