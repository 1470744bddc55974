// The five services under every allocation failure and every text-conversion failure,
// through the test build of the DLL: each answer is 0 or 2, a 2 always comes with an
// injected failure, a failure leaves no result, every result is released by Free under
// one of its two names, and no block stays live. The host's record never changes.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "options_fixtures.h"

namespace optionstest {
namespace {

enum class Fault { Heap, Text };

class Faults : public ::testing::Test {
 protected:
  void Arm(Fault f, int mode, int n) {
    if (f == Fault::Heap) api.HeapFailAt(mode, n);
    else api.TextFailAt(mode, n);
  }
  int Injected(Fault f) { return f == Fault::Heap ? api.HeapInjected() : api.TextInjected(); }

  // Runs `op` failing the n-th allocation or conversion, n = 1, 2, ... until it succeeds,
  // in both modes. `onFailure` is what the result pointer must hold after a failure.
  void EveryFailure(Fault f, const std::function<int32_t(FormatOptions**)>& op, FormatOptions* onFailure = nullptr) {
    for (int mode : {1, 2}) {
      bool succeeded = false;
      for (int n = 1; n < 20 && !succeeded; ++n) {
        SCOPED_TRACE(std::string(f == Fault::Heap ? "allocation" : "conversion") + " " + std::to_string(n) +
                     (mode == 1 ? " fails" : " and later ones fail"));
        api.Track();
        Arm(f, mode, n);
        FormatOptions* result = Sentinel();
        const int32_t code = op(&result);
        const int injected = Injected(f);
        Arm(f, 0, 0);
        if (code == 0) {
          EXPECT_EQ(injected, 0) << "a failure was injected and the answer is success";
          ASSERT_NE(result, nullptr);
          EXPECT_EQ(api.Free(result, mode == 2), 0);  // UXFFreeFormatOptionsW, then UXFFreeFormatOptions
          succeeded = true;
        } else {
          EXPECT_EQ(code, 2);
          EXPECT_GT(injected, 0) << "a failure answered without an injected one";
          EXPECT_EQ(result, onFailure);
        }
        const Counters c = api.Count();
        EXPECT_EQ(c.live, 0);
        EXPECT_EQ(c.unknown_releases, 0);
        api.StopTracking();
      }
      EXPECT_TRUE(succeeded);
    }
  }

  OptionsApi api{L"tgzexport_hooks.dll"};
};

TEST_F(Faults, EncodeAndDecodeOfAnOpenExport) {
  const std::wstring path = L"C:\\out\\html";
  const std::string options = Decoded(path.c_str(), 1);
  void* instance = nullptr;
  ASSERT_EQ(api.Open(options.data(), &instance), 0);
  uint16_t size = 0x5A5A;
  {
    SCOPED_TRACE("encode");
    EveryFailure(Fault::Heap, [&](FormatOptions** r) {
      const int32_t code = api.Encode(instance, r, &size);
      EXPECT_EQ(size, code == 0 ? 36 : 0x5A5A);  // nothing is stored on a failure
      size = 0x5A5A;
      return code;
    }, Sentinel());
  }
  {
    SCOPED_TRACE("decode");
    EveryFailure(Fault::Heap, [&](FormatOptions** r) { return api.Decode(instance, r); });
  }
  api.Close(instance);
}

TEST_F(Faults, ConversionsInBothFormsAndDirections) {
  const std::string ansiPath = "C:\\out\\html";
  const std::wstring widePath = L"C:\\out\\html";
  const struct Case {
    const char* name;
    Direction d;
    std::string source;
  } cases[] = {
      {"ANSI encoded", Direction::AnsiToUnicode, Encoded(ansiPath, 1)},
      {"ANSI decoded", Direction::AnsiToUnicode, Decoded(ansiPath.c_str(), 1)},
      {"Unicode encoded", Direction::UnicodeToAnsi, Encoded(widePath, 1)},
      {"Unicode decoded", Direction::UnicodeToAnsi, Decoded(widePath.c_str(), 1)},
  };
  for (const Case& c : cases) {
    HostRecord host(c.source);
    auto op = [&](FormatOptions** r) {
      const int32_t code = api.Convert(c.d, host.get(), r);
      EXPECT_TRUE(host.Unchanged());
      return code;
    };
    for (Fault f : {Fault::Heap, Fault::Text}) {
      SCOPED_TRACE(c.name);
      EveryFailure(f, op);
    }
  }
}

}  // namespace
}  // namespace optionstest
