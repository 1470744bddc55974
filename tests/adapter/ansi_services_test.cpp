// The service thunks of the Unicode JobRecord, called as the Unicode side would call them:
// which reach the host and with what, which results are translated, cached, handed out and
// released, and the redirection of the handle. Runs on the test build of the DLL, whose
// heap counts live blocks.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ansi_api.h"
#include "full_graphs.h"
#include "dll_faults.h"
#include "host_graph.h"
#include "temp_tree.h"

namespace {

using tgztest::FieldOf;
using tgztest::PointerField;
using tgztest::StdCall;

class Services : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tgztest::MakeFolder(tmp / L"svc"));
    Track();
    FormatOptions o = api.Options(tmp / L"svc", 0);
    ASSERT_EQ(api.Open(&o, &handle, &files), 0);
    ASSERT_EQ(api.StartJob(handle, &host.job), 0);
    job = PointerField<const JobRecord>(handle, tgztest::kUnicodeJob);
    ASSERT_NE(job, nullptr);
    host.Reset();
  }
  void TearDown() override {
    if (handle) {
      EXPECT_EQ(api.Term(handle), 0);
    }
    EXPECT_EQ(Count().live, callerOwned) << "blocks left after the adapter was destroyed";
  }
  void Track() { hooks.Track(); }
  tgztest::HeapCounts Count() { return hooks.Count(); }
  // Calls service N of the Unicode JobRecord with its context and `args`.
  template <class... A>
  int32_t Service(int n, A... args) {
    return static_cast<int32_t>(StdCall(job->services[(n - 10) / 4], job->context, args...));
  }
  // A stand-in for a Unicode record: only its host link at `offset` is read.
  const void* Linked(unsigned offset, const void* hostRecord) {
    auto& r = g.Block(offset + 4);
    r.ptr(offset, hostRecord);
    return r.get();
  }
  tgztest::AnsiApi api{L"tgzexport_hooks.dll"};
  tgztest::HeapHooks hooks{api.dll()};
  tgztest::HostServices host;
  tgztest::TempFolder tmp;
  tgzfix::HostGraph g;
  void* handle = nullptr;
  const OutputFileListA* files = nullptr;
  const JobRecord* job = nullptr;
  long callerOwned = 0;  // blocks of handed-out results, which the Unicode caller releases
};

TEST_F(Services, ThoseThatAnswerZeroNeverReachTheHost) {
  const void* p = reinterpret_cast<void*>(0x1111);
  EXPECT_EQ(Service(10, 1u, 2u), 0);
  EXPECT_EQ(Service(18), 0);
  EXPECT_EQ(Service(22, 1u, 2u, 3u), 0);
  EXPECT_EQ(Service(26, 1u, 2u, 3u), 0);
  EXPECT_EQ(Service(30, 1u, 2u, 3u, 4u, 5u), 0);
  EXPECT_EQ(Service(34, p), 0);
  EXPECT_EQ(Service(46, 1u, 2u), 0);
  EXPECT_EQ(Service(102, 1u, 2u), 0);
  EXPECT_EQ(Service(110, 1u, 2u, 3u), 0);
  EXPECT_EQ(Service(118, 1u, 2u, 3u), 0);
  EXPECT_EQ(Service(122, 1u, 2u, 3u), 0);
  EXPECT_TRUE(host.calls.empty()) << host.calls.size() << " host calls";
}

TEST_F(Services, ForwardingOnesPassValuesAndHostLinks) {
  host.answer[14] = 41;
  EXPECT_EQ(Service(14), 41);
  EXPECT_EQ(host.Last(14)->context, &host);
  EXPECT_EQ(Service(38, 1u, 2u, 3u, 4u), 0);
  EXPECT_EQ(host.Last(38)->args[3], 4u);
  EXPECT_EQ(Service(42, 5u, 6u, 7u, 8u), 0);
  EXPECT_EQ(host.Last(42)->args[0], 5u);
  EXPECT_EQ(Service(98, 9u), 0);
  EXPECT_EQ(host.Last(98)->args[0], 9u);

  const void* hostRecord = g.Block(8).get();
  const uint32_t link = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hostRecord));
  EXPECT_EQ(Service(50, Linked(0x18, hostRecord), 3u), 0);
  EXPECT_EQ(host.Last(50)->args[0], link);
  EXPECT_EQ(host.Last(50)->args[1], 3u);
  EXPECT_EQ(Service(58, Linked(0x14, hostRecord), 4u, 5u), 0);
  EXPECT_EQ(host.Last(58)->args[0], link);
  EXPECT_EQ(host.Last(58)->args[2], 5u);
  host.answer[70] = 77;
  EXPECT_EQ(Service(70, Linked(0x34, hostRecord), 6u), 77);
  EXPECT_EQ(host.Last(70)->args[0], link);
  for (const auto& c : host.calls) EXPECT_EQ(c.context, &host) << c.service;
}

TEST_F(Services, ServiceTextsAreCachedAndReplacedAcross54And62) {
  host.result[54] = const_cast<void*>(tgzfix::FullServiceTexts(g));
  host.result[62] = host.result[54];
  void* first = nullptr;
  ASSERT_EQ(Service(54, Linked(0x14, nullptr), &first, 3u), 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*static_cast<uint16_t*>(first), 56);
  EXPECT_EQ(PointerField<void>(handle, tgztest::kCache54), first);
  const long liveWithOne = Count().live;

  void* second = nullptr;
  host.answer[54] = 9;  // a failing second call still destroys the first result
  EXPECT_EQ(Service(54, Linked(0x14, nullptr), &second, 3u), 9);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(FieldOf(handle, tgztest::kCache54), 0u);
  EXPECT_LT(Count().live, liveWithOne);

  host.answer[54] = 0;
  ASSERT_EQ(Service(54, Linked(0x14, nullptr), &first, 3u), 0);
  void* third = nullptr;
  ASSERT_EQ(Service(62, nullptr, nullptr, 1u, 2u, &third), 0);
  EXPECT_NE(third, nullptr);
  EXPECT_EQ(PointerField<void>(handle, tgztest::kCache54), third);
  EXPECT_EQ(Count().live, liveWithOne) << "62 replaced 54's result";
}

TEST_F(Services, Service62PassesTextValuesAsEightBitCopies) {
  // A Unicode ValueObjectRecord stand-in whose tagged value (at 0x0e) states a value type.
  auto& tagged = g.Block(24);
  auto& valueObject = g.Block(24);
  valueObject.ptr(0x0e, tagged.get()).ptr(0x14, reinterpret_cast<void*>(0x2222));
  const wchar_t* text = L"Sales 2026";
  for (uint16_t type : {10, 11, 5}) {
    SCOPED_TRACE(type);
    tagged.u16(0x10, type);
    std::string seen;
    host.during[62] = [&] {
      const uint32_t arg = host.calls.back().args[3];
      seen = type == 5 ? std::string() : std::string(reinterpret_cast<const char*>(static_cast<uintptr_t>(arg)));
    };
    void* out = nullptr;
    ASSERT_EQ(Service(62, valueObject.get(), nullptr, 1u, text, &out), 0);
    const uint32_t passed = host.Last(62)->args[3];
    if (type == 5) EXPECT_EQ(passed, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text)));
    else EXPECT_EQ(seen, "Sales 2026");
    EXPECT_EQ(host.Last(62)->args[0], 0x2222u);
  }
  tagged.u16(0x10, 10);
  const long calls = static_cast<long>(host.calls.size());
  void* out = nullptr;
  EXPECT_EQ(Service(62, valueObject.get(), nullptr, 1u, static_cast<const wchar_t*>(nullptr), &out), 2);
  EXPECT_EQ(static_cast<long>(host.calls.size()), calls) << "no copy: the host is not called";
}

// Sizing the 8-bit copy and making it are both conversions: either failing fails the
// service with 2 before the host is called, and leaves nothing allocated.
TEST_F(Services, Service62FailsWhenItsTextCantBeConverted) {
  auto& tagged = g.Block(24);
  auto& valueObject = g.Block(24);
  valueObject.ptr(0x0e, tagged.get()).ptr(0x14, reinterpret_cast<void*>(0x2222));
  tagged.u16(0x10, 10);
  // The fixture tracks what it set up: each run must leave as many live blocks as it found.
  tgztest::DllFaults conversions(hooks, tgztest::DllFault::Conversion);
  const tgztest::LoopSummary s = tgztest::FailEachInTurn(conversions, 0, 2, [&](tgztest::FailureRun& run) {
    const long calls = static_cast<long>(host.calls.size());
    void* out = nullptr;
    const int32_t answer = run.Armed([&] { return Service(62, valueObject.get(), nullptr, 1u, L"Sales 2026", &out); });
    if (run.injected() > 0) {
      EXPECT_EQ(static_cast<long>(host.calls.size()), calls) << "the host is not called";
    }
    return tgztest::Outcome<int32_t>{answer};
  }, {3, /*handles=*/false, /*restartTracking=*/false});
  for (int mode : {1, 2}) EXPECT_EQ(s.failures(mode), 2) << "the copy takes two conversions, mode " << mode;
}

TEST_F(Services, FormattingAcross82And114AndAFailing82) {
  host.result[82] = const_cast<void*>(tgzfix::FullFormatting(g));
  host.result[114] = host.result[82];
  void* out = nullptr;
  ASSERT_EQ(Service(82, Linked(0x24, nullptr), 1u, &out), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(*static_cast<uint16_t*>(out), 34);
  void* out114 = nullptr;
  ASSERT_EQ(Service(114, Linked(0x24, nullptr), 1u, &out114, 2u), 0);
  EXPECT_EQ(PointerField<void>(handle, tgztest::kCache82), out114);
  host.answer[82] = 13;
  EXPECT_EQ(Service(82, Linked(0x24, nullptr), 1u, &out), 13);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(FieldOf(handle, tgztest::kCache82), 0u);
}

// The Unicode side may pass a cached result into the service that shares its cache: the
// thunk reads it (host link, text) before the cache lets it go, after the host answered.
// Freed blocks are poisoned by the test heap, so a read after the release hands the host
// garbage instead of its own record or text.
TEST_F(Services, ACachedResultPassedIntoTheServiceSharingItsCacheIsReadBeforeItsRelease) {
  const void* nestedGridObject = tgzfix::FullGridObject(g);
  const void* object7 = g.Record(52).u16(0x16, 7).ptr(0x18, nestedGridObject).get();
  const void* objectList = g.Record(12).u16(0x06, 1).ptr(0x08, g.Pointers({object7})).get();
  const void* grid = g.Record(46).u16(0x0e, 1).ptr(0x10, g.Pointers({objectList})).get();
  const void* formatting = tgzfix::FullFormatting(g);
  const void* texts = g.Record(56).str(0x02, "Quarterly totals").get();
  auto& tagged = g.Block(24).u16(0x10, 10);  // a text value: service 62 copies its text to 8 bits
  auto& valueObject = g.Block(24).ptr(0x0e, tagged.get());

  std::string textSeen;
  const struct Case {
    const char* name;
    int first, second;
    unsigned cache;
    const void* hostResult;
    std::function<int32_t(void** out)> callFirst;
    std::function<int32_t(void* firstResult, void** out)> callSecond;
    std::function<void()> expect;  // what the host received from the second
  } cases[] = {
      {"82 then 114 with 82's formatting", 82, 114, tgztest::kCache82, formatting,
       [&](void** out) { return Service(82, Linked(0x24, nullptr), 1u, out); },
       [&](void* r, void** out) { return Service(114, r, 1u, out, 2u); },
       [&] { EXPECT_EQ(host.Last(114)->args[0], reinterpret_cast<uintptr_t>(formatting)); }},
      {"54 then 62 with a text of 54's record", 54, 62, tgztest::kCache54, texts,
       [&](void** out) { return Service(54, Linked(0x14, nullptr), out, 3u); },
       [&](void* r, void** out) { return Service(62, valueObject.get(), nullptr, 1u, PointerField<wchar_t>(r, 0x02), out); },
       [&] { EXPECT_EQ(textSeen, "Quarterly totals"); }},
      {"66 then 134 with the grid object inside 66's grid", 66, 134, tgztest::kCache66, grid,
       [&](void** out) { return Service(66, Linked(0x48, nullptr), out); },
       [&](void* r, void** out) {
         // grid -> its object list -> the list's object (kind 7) -> the object's grid object
         const void* list = *PointerField<void*>(r, 0x10);
         const void* object = *PointerField<void*>(list, 0x08);
         return Service(134, PointerField<void>(object, 0x18), out);
       },
       [&] { EXPECT_EQ(host.Last(134)->args[0], reinterpret_cast<uintptr_t>(nestedGridObject)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Reset();
    host.during[62] = [&] { textSeen = reinterpret_cast<const char*>(static_cast<uintptr_t>(host.calls.back().args[3])); };
    textSeen.clear();
    const long liveBefore = Count().live;
    host.result[c.first] = const_cast<void*>(c.hostResult);
    void* first = nullptr;
    ASSERT_EQ(c.callFirst(&first), 0);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(PointerField<void>(handle, c.cache), first);
    void* second = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(c.callSecond(first, &second), 0);  // the host returns no record this time
    ASSERT_NE(host.Last(c.second), nullptr);
    c.expect();
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(FieldOf(handle, c.cache), 0u) << "the first result is released once the host has answered";
    EXPECT_EQ(Count().live, liveBefore);
  }
}

TEST_F(Services, HandedOutResultsBelongToTheCaller) {
  // 74 answered with an error but with a record: still translated and handed out.
  host.result[74] = const_cast<void*>(tgzfix::FullFont(g, "Arial"));
  host.answer[74] = 3;
  void* font = nullptr;
  long live = Count().live;
  EXPECT_EQ(Service(74, Linked(0x74, nullptr), &font), 3);
  callerOwned += Count().live - live;
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(*static_cast<uint16_t*>(font), 114);
  EXPECT_EQ(PointerField<const void>(font, 0x74), host.result[74]) << "the host link";
  host.result[78] = const_cast<void*>(tgzfix::FullObjectAttributes(g));
  void* attributes = reinterpret_cast<void*>(0x1);
  live = Count().live;
  EXPECT_EQ(Service(78, Linked(0x48, nullptr), &attributes), 0);
  callerOwned += Count().live - live;
  EXPECT_GT(callerOwned, 0);
  EXPECT_NE(attributes, reinterpret_cast<void*>(0x1));
  host.result[78] = nullptr;
  void* untouched = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(Service(78, Linked(0x48, nullptr), &untouched), 0);
  EXPECT_EQ(untouched, reinterpret_cast<void*>(0x1)) << "no record: the out-pointer stays";

  // 106: the host's block comes from the process heap and the adapter releases it.
  const auto* hostFont = static_cast<const unsigned char*>(tgzfix::FullFont(g, "Tahoma"));
  auto* block = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), 0, 82));
  std::memcpy(block, hostFont, 82);
  host.result[106] = block;
  void* font106 = nullptr;
  live = Count().live;
  EXPECT_EQ(Service(106, Linked(0x74, nullptr), &font106, 5u), 0);
  callerOwned += Count().live - live;
  ASSERT_NE(font106, nullptr);
  EXPECT_EQ(host.Last(106)->args[2], 5u);
  EXPECT_EQ(Count().unknown_releases, 1) << "the host's block was released once";
}

// The font that 106 hands out no longer links to the host's block, which the adapter has
// released: passed back into 74 or 106 it gives the host null, never the freed block.
TEST_F(Services, AFontOf106PassedBackNeverGivesTheHostTheReleasedBlock) {
  const auto* hostFont = static_cast<const unsigned char*>(tgzfix::FullFont(g, "Tahoma"));
  auto* block = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), 0, 82));
  std::memcpy(block, hostFont, 82);
  const uint32_t released = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));
  host.result[106] = block;
  void* font = nullptr;
  const long live = Count().live;
  ASSERT_EQ(Service(106, Linked(0x74, nullptr), &font, 5u), 0);
  callerOwned += Count().live - live;
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(PointerField<const void>(font, 0x74), nullptr) << "the host link of the handed-out font";

  host.result[106] = nullptr;
  void* out74 = nullptr;
  void* out106 = nullptr;
  EXPECT_EQ(Service(74, font, &out74), 0);
  EXPECT_EQ(Service(106, font, &out106, 5u), 0);
  for (int service : {74, 106}) {
    ASSERT_NE(host.Last(service), nullptr) << service;
    EXPECT_NE(host.Last(service)->args[0], released) << service << " was handed the released block";
    EXPECT_EQ(host.Last(service)->args[0], 0u) << service;
  }
  EXPECT_EQ(out74, nullptr) << "no record came back";
  EXPECT_EQ(out106, nullptr);
}

TEST_F(Services, TextObjectsOf126) {
  host.result[126] = const_cast<void*>(tgzfix::FullTextObject(g));
  void* out = nullptr;
  ASSERT_EQ(Service(126, Linked(0x14, nullptr), &out), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(PointerField<void>(handle, tgztest::kCache126), out);
  host.result[126] = nullptr;
  EXPECT_EQ(Service(126, Linked(0x14, nullptr), &out), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(FieldOf(handle, tgztest::kCache126), 0u);
}

TEST_F(Services, GridsOf66And134TakeTheGridObjectAsContext) {
  const void* gridObject = tgzfix::FullGridObject(g);
  host.result[66] = const_cast<void*>(tgzfix::FullGrid(g));
  host.result[134] = host.result[66];
  void* grid = nullptr;
  ASSERT_EQ(Service(66, Linked(0x48, gridObject), &grid), 0);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(*static_cast<uint16_t*>(grid), 46);
  EXPECT_EQ(host.Last(66)->args[0], static_cast<uint32_t>(reinterpret_cast<uintptr_t>(gridObject)));
  void* again = nullptr;
  ASSERT_EQ(Service(134, Linked(0x48, gridObject), &again), 0);
  EXPECT_EQ(PointerField<void>(handle, tgztest::kCache66), again);
}

TEST_F(Services, ObjectAndGroupTextsOf86And90) {
  host.result[86] = const_cast<void*>(tgzfix::FullObjectTexts(g));
  host.result[90] = const_cast<void*>(tgzfix::FullGroupTexts(g));
  void* texts = nullptr;
  void* groups = nullptr;
  ASSERT_EQ(Service(86, Linked(0x50, nullptr), &texts), 0);
  ASSERT_EQ(Service(90, Linked(0x58, nullptr), &groups), 0);
  EXPECT_EQ(PointerField<void>(handle, tgztest::kCache86), texts);
  EXPECT_EQ(PointerField<void>(handle, tgztest::kCache90), groups);
  EXPECT_EQ(*static_cast<uint16_t*>(texts), 80);
  EXPECT_EQ(*static_cast<uint16_t*>(groups), 86);
}

// Service 94 moves the host's handle to another Unicode instance until UXFEndJob; the
// host may call the entry points on the handle from inside the service.
TEST_F(Services, RedirectionByService94WithNestedCalls) {
  tgztest::TempFolder other;
  ASSERT_TRUE(tgztest::MakeFolder(other / L"redirected"));
  void* otherInstance = nullptr;
  const OutputFileListW* unicodeFiles = nullptr;
  FormatOptions o = api.Options(other / L"redirected", 0);
  ASSERT_EQ(StdCall(api.dll().Proc("UXFInitExportFormatW"), 0u, nullptr, 0u, &o, &otherInstance, &unicodeFiles), 0u);

  std::wstring seenInside;
  host.during[94] = [&] {
    FormatOptions* decoded = nullptr;
    if (StdCall(api.dll().Proc("UXFDecodeFormatOptions"), handle, &decoded) == 0) {
      seenInside = decoded->folderPath.pointer;
      StdCall(api.dll().Proc("UXFFreeFormatOptions"), 0u, decoded);
    }
  };
  EXPECT_EQ(Service(94, Linked(0x14, nullptr), otherInstance), 0);
  EXPECT_EQ(host.Last(94)->args[1], static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle)));
  EXPECT_EQ(seenInside, other / L"redirected");
  EXPECT_EQ(FieldOf(handle, tgztest::kRedirected), 1u);
  EXPECT_EQ(PointerField<void>(handle, tgztest::kRedirectedInstance), otherInstance);

  // A job started now fills the redirected set; its services go to the redirected host.
  tgztest::HostServices redirectedHost;
  ASSERT_EQ(api.StartJob(handle, &redirectedHost.job), 0);
  EXPECT_EQ(PointerField<const JobRecord>(handle, tgztest::kHostJob + 4), &redirectedHost.job);
  const JobRecord* redirectedJob = PointerField<const JobRecord>(handle, tgztest::kUnicodeJob + 4);
  ASSERT_NE(redirectedJob, nullptr);
  StdCall(redirectedJob->services[(98 - 10) / 4], redirectedJob->context, 5u);
  EXPECT_EQ(redirectedHost.CallsOf(98), 1);
  tgztest::HostServices::current = &host;

  EXPECT_EQ(api.Call("UXFEndJob", handle), 0u);
  EXPECT_EQ(FieldOf(handle, tgztest::kRedirected), 0u);
  FormatOptions* decoded = nullptr;
  ASSERT_EQ(api.Call("UXFDecodeFormatOptions", handle, &decoded), 0u);
  EXPECT_EQ(std::wstring(decoded->folderPath.pointer), tmp / L"svc") << "back on the primary instance";
  api.Call("UXFFreeFormatOptions", 0u, decoded);

  host.answer[94] = 4;  // a refused redirection leaves the primary set
  EXPECT_EQ(Service(94, Linked(0x14, nullptr), otherInstance), 4);
  EXPECT_EQ(FieldOf(handle, tgztest::kRedirected), 0u);
  StdCall(api.dll().Proc("UXFTermExportFormatW"), otherInstance, 0u);
}

TEST_F(Services, Service130TextsAndTheFlag) {
  host.result[130] = const_cast<char*>(g.Text("Page header"));
  uint32_t flagDuring = 7;
  host.during[130] = [&] { flagDuring = FieldOf(handle, tgztest::kRedirected); };
  wchar_t* text = nullptr;
  ASSERT_EQ(Service(130, Linked(0x14, nullptr), &text), 0);
  EXPECT_EQ(flagDuring, 1u);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, L"Page header");
  EXPECT_EQ(PointerField<wchar_t>(handle, tgztest::kText130), text);

  // Called while the flag is set: the flag is clear afterwards.
  const uint32_t one = 1;
  std::memcpy(static_cast<char*>(handle) + tgztest::kRedirected, &one, 4);
  host.result[130] = nullptr;
  text = reinterpret_cast<wchar_t*>(0x1);
  EXPECT_EQ(Service(130, Linked(0x14, nullptr), &text), 0);
  EXPECT_EQ(text, nullptr) << "a null text gives null";
  EXPECT_EQ(FieldOf(handle, tgztest::kRedirected), 0u);

  host.answer[130] = 6;
  text = reinterpret_cast<wchar_t*>(0x1);
  EXPECT_EQ(Service(130, Linked(0x14, nullptr), &text), 6);
  EXPECT_EQ(text, reinterpret_cast<wchar_t*>(0x1)) << "an error leaves the out-pointer";
}

TEST_F(Services, AMissingHostServiceIsNotCalled) {
  host.job.services[(82 - 10) / 4] = nullptr;
  host.job.services[(74 - 10) / 4] = nullptr;
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(Service(82, Linked(0x24, nullptr), 1u, &out), 5);
  EXPECT_EQ(out, nullptr);
  out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(Service(74, Linked(0x74, nullptr), &out), 5);
  EXPECT_EQ(out, reinterpret_cast<void*>(0x1));
}

}  // namespace
