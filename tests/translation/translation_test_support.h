#pragma once
// Shared set-up of the translation tests: heap tracking around every test, the adapter
// whose operations are under test, and a holder that destroys a translated record.
#include <gtest/gtest.h>

#include <string>

#include "full_graphs.h"
#include "host_graph.h"
#include "support/heap_hooks.h"
#include "translation/translation.h"
#include "unicode_checks.h"

namespace tgztest {

using tgz::translation::RecordType;
using F = tgzfix::FieldExpectation;

constexpr UINT kCodePage = CP_THREAD_ACP;
constexpr uint32_t kInterfaceValue = 0x801;

// A translated record, destroyed with its graph when the holder goes.
class Translated {
 public:
  Translated(RecordType type, void* record) : type_(type), record_(record) {}
  Translated(const Translated&) = delete;
  ~Translated() { tgz::translation::Destroy(type_, record_); }
  void* get() const { return record_; }
  tgzfix::UnicodeView view() const { return tgzfix::UnicodeView(record_); }
  explicit operator bool() const { return record_ != nullptr; }
 private:
  RecordType type_;
  void* record_;
};

// The translation of a root: a grid with its context, any other record alone.
inline void* TranslateRoot(const tgzfix::GraphRoot& root, const tgz::translation::Settings& settings) {
  if (root.type == RecordType::GridRecord) return tgz::translation::TranslateGrid(root.host, root.context, settings);
  return tgz::translation::Translate(root.type, root.host, settings);
}

// The system's temporary directory, which InitRecords too old to name one receive.
inline std::wstring TempDirectory() {
  wchar_t path[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, path);
  return std::wstring(path, n);
}

// Every test ends with no live block and no release of a block the heap never gave out.
class TranslationTest : public ::testing::Test {
 protected:
  void SetUp() override { tgz::HeapTrackingStart(); }
  void TearDown() override {
    const tgz::HeapCounters c = tgz::HeapTrackingCounters();
    EXPECT_EQ(c.live, 0) << "blocks left allocated";
    EXPECT_EQ(c.unknown_releases, 0) << "blocks released twice or never allocated";
    tgz::HeapTrackingStop();
  }
  // What the adapter hands its translations: the thread's code page and interface value 0x801.
  tgz::translation::Settings settings() const { return {kCodePage, kInterfaceValue}; }
  Translated Translate(RecordType type, const void* host) const {
    return Translated(type, tgz::translation::Translate(type, host, settings()));
  }

  tgzfix::HostGraph g;
};

}  // namespace tgztest
