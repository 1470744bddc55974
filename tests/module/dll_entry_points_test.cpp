// The entry points that need no export instance, called as a host calls them.
#include <gtest/gtest.h>

#include "module_under_test.h"
#include "stdcall_probe.h"
#include "tgzexport.h"

using tgztest::StdCall;

namespace {

class EntryPoints : public ::testing::Test {
 protected:
  tgztest::ModuleUnderTest dll{tgztest::DllName().c_str()};
};

TEST_F(EntryPoints, VersionIs0x0100EvenBeforeInitialize) {
  EXPECT_EQ(StdCall(dll.Proc("UXFGetVersionW")) & 0xFFFF, 0x0100u);
}

}  // namespace
