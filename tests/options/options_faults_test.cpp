// The five services under every allocation failure and every text-conversion failure,
// through the test build of the DLL: each answer is 0 or 2, a 2 always comes with an
// injected failure, a failure leaves no result, every result is released by Free under
// one of its two names, and no block stays live. The host's record never changes.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dll_faults.h"
#include "options_fixtures.h"

namespace optionstest {
namespace {

class Faults : public ::testing::Test {
 protected:
  // Runs `op` failing the n-th allocation or conversion, n = 1, 2, ... until it succeeds,
  // in both modes. `onFailure` is what the result pointer must hold after a failure.
  void EveryFailure(tgztest::DllFault f, const std::function<int32_t(FormatOptions**)>& op,
                    FormatOptions* onFailure = nullptr) {
    tgztest::DllFaults faults(hooks, f);
    tgztest::FailEachInTurn(faults, 0, 2, [&](tgztest::FailureRun& run) {
      FormatOptions* result = Sentinel();
      const int32_t code = run.Armed([&] { return op(&result); });
      if (code != 0) {
        EXPECT_EQ(result, onFailure);
        return tgztest::Outcome<int32_t>{code};
      }
      EXPECT_NE(result, nullptr);
      // UXFFreeFormatOptionsW, then UXFFreeFormatOptions
      return tgztest::Outcome<int32_t>{code, [&, result, mode = run.mode()] {
        if (result) {
          EXPECT_EQ(api.Free(result, mode == 2), 0);
        }
      }};
    }, {20});
  }

  OptionsApi api{L"tgzexport_hooks.dll"};
  tgztest::HeapHooks hooks{api.dll()};
};

TEST_F(Faults, EncodeAndDecodeOfAnOpenExport) {
  const std::wstring path = L"C:\\out\\html";
  const std::string options = Decoded(path.c_str(), 1);
  void* instance = nullptr;
  ASSERT_EQ(api.Open(options.data(), &instance), 0);
  uint16_t size = 0x5A5A;
  {
    SCOPED_TRACE("encode");
    EveryFailure(tgztest::DllFault::Allocation, [&](FormatOptions** r) {
      const int32_t code = api.Encode(instance, r, &size);
      EXPECT_EQ(size, code == 0 ? 36 : 0x5A5A);  // nothing is stored on a failure
      size = 0x5A5A;
      return code;
    }, Sentinel());
  }
  {
    SCOPED_TRACE("decode");
    EveryFailure(tgztest::DllFault::Allocation, [&](FormatOptions** r) { return api.Decode(instance, r); });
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
    for (tgztest::DllFault f : {tgztest::DllFault::Allocation, tgztest::DllFault::Conversion}) {
      SCOPED_TRACE(c.name);
      EveryFailure(f, op);
    }
  }
}

}  // namespace
}  // namespace optionstest
