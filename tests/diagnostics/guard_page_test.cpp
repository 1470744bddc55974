// The diagnostics never probe memory: a caller's pointer into a guard page that the module
// itself does not read is traced as its value, and the page is still a guard page after the
// call. (A read of a guard page, IsBadReadPtr's included, lifts the guard: on Windows that
// silently removes a thread's stack guard, under Wine it kills the process.) In each case
// the module has no reason to read the record: the call fails before it gets there, or the
// Unicode side only keeps the pointer.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>

#include "ansi_api.h"
#include "heap_hooks_api.h"
#include "trace_fixture.h"
#include "unicode_api.h"

namespace {

using tgztest::Hex;

// One committed page with PAGE_GUARD set. A vectored handler counts the guard-page faults
// raised on it and lets the faulting read go on (the system has lifted the guard by then),
// so that a read which would have brought the host down shows as a count.
class GuardPage {
 public:
  GuardPage() {
    page_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (!page_) return;
    // Plausible content, so that a read of it goes on without harm: a decoded settings
    // record naming a path, which doubles as a job record of size 12.
    auto* o = reinterpret_cast<FormatOptions*>(page_);
    o->size = 12;
    o->folderPath.pointer = kPath;
    o->compress = 0;
    DWORD old;
    guarded_ = VirtualProtect(page_, 4096, PAGE_READWRITE | PAGE_GUARD, &old) != 0;
    current_ = this;
    handler_ = AddVectoredExceptionHandler(1, &Handler);
  }
  ~GuardPage() {
    if (handler_) RemoveVectoredExceptionHandler(handler_);
    current_ = nullptr;
    if (page_) VirtualFree(page_, 0, MEM_RELEASE);
  }
  bool ready() const { return page_ && guarded_ && handler_; }
  void* get() const { return page_; }
  long faults() const { return faults_; }
  bool StillGuarded() const {
    MEMORY_BASIC_INFORMATION info{};
    return VirtualQuery(page_, &info, sizeof info) == sizeof info && (info.Protect & PAGE_GUARD) != 0;
  }

 private:
  static constexpr const wchar_t* kPath = L"C:\\guarded\\html";
  static LONG CALLBACK Handler(EXCEPTION_POINTERS* e) {
    const EXCEPTION_RECORD* r = e->ExceptionRecord;
    GuardPage* self = current_;
    if (!self || r->ExceptionCode != STATUS_GUARD_PAGE_VIOLATION || r->NumberParameters < 2)
      return EXCEPTION_CONTINUE_SEARCH;
    const auto at = static_cast<uintptr_t>(r->ExceptionInformation[1]);
    const auto first = reinterpret_cast<uintptr_t>(self->page_);
    if (at < first || at >= first + 4096) return EXCEPTION_CONTINUE_SEARCH;
    ++self->faults_;
    return EXCEPTION_CONTINUE_EXECUTION;
  }

  static GuardPage* current_;
  uint8_t* page_ = nullptr;
  bool guarded_ = false;
  void* handler_ = nullptr;
  volatile long faults_ = 0;
};
GuardPage* GuardPage::current_ = nullptr;

class GuardedPointers : public tgztest::Traced {
 protected:
  void SetUp() override { ASSERT_TRUE(tgztest::MakeFolder(tmp / L"html")); }
  // The trace lines from line `from` on of `entry` that show `guarded` as a bare pointer (an
  // argument followed by the next one or by the closing parenthesis).
  int BareLines(const std::string& entry, const void* guarded, std::size_t from) {
    int n = 0;
    const auto lines = TraceLines();
    for (std::size_t i = from; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      const std::size_t at = line.find(entry + "(");
      if (at == std::string::npos) continue;
      const std::string args = line.substr(at);
      n += args.find(Hex(guarded) + ",") != std::string::npos || args.find(Hex(guarded) + ")") != std::string::npos;
    }
    return n;
  }
  tgztest::UnicodeApi unicode{L"tgzexport_hooks.dll"};
  tgztest::AnsiApi ansi{L"tgzexport_hooks.dll"};
  tgztest::HeapHooks hooks{unicode.dll()};
};

TEST_F(GuardedPointers, AreTracedAsValuesAndLeftGuarded) {
  const std::wstring folder = tmp / L"html";
  struct Case {
    const char* name;
    const char* entry;  // the traced line that must show the pointer
    std::function<int32_t(void* guarded)> call;
    int32_t answer;
  } cases[] = {
      {"a job record the Unicode side only keeps", "UXFStartJobW",
       [&](void* guarded) {
         void* instance = nullptr;
         const OutputFileListW* files = nullptr;
         FormatOptions o = tgztest::DecodedOptions(folder, 0);
         if (unicode.InitExport(&o, &instance, &files) != 0) return -100;
         const int32_t code = unicode.StartJob(instance, static_cast<const JobRecord*>(guarded));
         unicode.EndJob(instance);
         unicode.TermExport(instance);
         return code;
       },
       0},
      {"the settings of a Unicode opening whose instance can't be allocated", "UXFInitExportFormatW",
       [&](void* guarded) {
         void* instance = nullptr;
         const OutputFileListW* files = nullptr;
         hooks.FailAt(1, 1);
         const int32_t code = unicode.InitExport(static_cast<const FormatOptions*>(guarded), &instance, &files);
         hooks.FailAt(0, 0);
         if (instance) unicode.TermExport(instance);
         return code;
       },
       2},
      {"the settings of an ANSI opening whose adapter can't be allocated", "UXFInitExportFormat",
       [&](void* guarded) {
         void* handle = nullptr;
         const OutputFileListA* files = nullptr;
         hooks.FailAt(1, 1);
         const int32_t code = ansi.Open(static_cast<const FormatOptions*>(guarded), &handle, &files);
         hooks.FailAt(0, 0);
         return code;
       },
       2},
      {"the out-slots of an ANSI opening that fails, named by its failure detail", "UXFInitExportFormat",
       [&](void* guarded) {
         FormatOptions o = ansi.Options(folder, 0);
         auto** slots = static_cast<void**>(guarded);
         hooks.FailAt(1, 1);
         const int32_t code = ansi.Open(&o, &slots[0], reinterpret_cast<const OutputFileListA**>(static_cast<void*>(&slots[1])));
         hooks.FailAt(0, 0);
         return code;
       },
       2},
      {"the source of an ANSI-to-Unicode conversion with no result slot", "UXFA2WFormatOptions",
       [&](void* guarded) { return static_cast<int32_t>(ansi.Call("UXFA2WFormatOptions", guarded, nullptr)); }, 5},
      {"the source of a Unicode-to-ANSI conversion with no result slot", "UXFW2AFormatOptions",
       [&](void* guarded) { return static_cast<int32_t>(ansi.Call("UXFW2AFormatOptions", guarded, nullptr)); }, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuardPage page;
    ASSERT_TRUE(page.ready());
    ASSERT_TRUE(page.StillGuarded());
    const std::size_t from = TraceLines().size();
    EXPECT_EQ(c.call(page.get()), c.answer);
    EXPECT_EQ(page.faults(), 0) << "the guard page was read; a host without a handler would have crashed";
    EXPECT_TRUE(page.StillGuarded()) << "the page lost its guard";
    EXPECT_EQ(BareLines(c.entry, page.get(), from), 1) << "the pointer, as a value, in the call's trace line";
  }
}

}  // namespace
