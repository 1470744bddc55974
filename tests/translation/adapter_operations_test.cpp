// The translations as operations of the adapter: they read its code page and interface value.
#include "adapter/ansi_export_adapter.h"
#include "translation_test_support.h"

namespace tgztest {
namespace {

using AdapterOperationsTest = TranslationTest;

TEST_F(AdapterOperationsTest, TranslateAndDestroyThroughTheAdapter) {
  tgz::AnsiExportAdapter adapter;
  EXPECT_EQ(adapter.InterfaceValue(), 0x801u);
  EXPECT_EQ(tgz::AdapterCodePage(), static_cast<UINT>(CP_THREAD_ACP));
  auto& init = g.Record(128).str(0x06, "through the adapter").ptr(0x34, g.Record(24).str(0x06, "v"));
  void* r = adapter.TranslateInitRecord(init);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(tgzfix::UnicodeView(r).wstr(0x06), L"through the adapter");
  EXPECT_EQ(tgzfix::UnicodeView(r).at(0x34).wstr(0x06), L"v");
  tgz::AnsiExportAdapter::DestroyInitRecord(r);
  EXPECT_EQ(adapter.TranslateInitRecord(nullptr), nullptr);
}

}  // namespace
}  // namespace tgztest
