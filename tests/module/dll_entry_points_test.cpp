// The module as a host first meets it: its export and import tables, and the entry points
// that need no export instance, each called through the stack-pointer probe.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "module/export_table.h"
#include "module_under_test.h"
#include "stdcall_probe.h"
#include "temp_tree.h"
#include "tgzexport.h"

using tgztest::StdCall;

namespace {

// The entry points the shipped module exports, under their plain names: the export table's.
std::set<std::string> TableNames() {
  std::set<std::string> names;
  for (const tgz::exports::Row& row : tgz::exports::kTable) names.insert(row.name);
  return names;
}

const IMAGE_DATA_DIRECTORY& Directory(HMODULE m, int which) {
  auto* base = reinterpret_cast<const BYTE*>(m);
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
  EXPECT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
  return nt->OptionalHeader.DataDirectory[which];
}

const IMAGE_EXPORT_DIRECTORY& Exports(HMODULE m) {
  auto* base = reinterpret_cast<const BYTE*>(m);
  return *reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + Directory(m, IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress);
}

// Each exported name with its ordinal.
std::map<std::string, DWORD> ExportOrdinals(HMODULE m) {
  auto* base = reinterpret_cast<const BYTE*>(m);
  const IMAGE_EXPORT_DIRECTORY& dir = Exports(m);
  auto* names = reinterpret_cast<const DWORD*>(base + dir.AddressOfNames);
  auto* ordinals = reinterpret_cast<const WORD*>(base + dir.AddressOfNameOrdinals);
  std::map<std::string, DWORD> out;
  for (DWORD i = 0; i < dir.NumberOfNames; ++i)
    out[reinterpret_cast<const char*>(base + names[i])] = dir.Base + ordinals[i];
  EXPECT_EQ(dir.NumberOfFunctions, dir.NumberOfNames) << "exports without a name";
  return out;
}

std::set<std::string> ExportNames(HMODULE m) {
  std::set<std::string> out;
  for (const auto& [name, ordinal] : ExportOrdinals(m)) out.insert(name);
  return out;
}

std::set<std::string> ImportedDlls(HMODULE m) {
  auto* base = reinterpret_cast<const BYTE*>(m);
  auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + Directory(m, IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress);
  std::set<std::string> out;
  for (; d->Name; ++d) {
    std::string name = reinterpret_cast<const char*>(base + d->Name);
    std::transform(name.begin(), name.end(), name.begin(), ::toupper);
    out.insert(name);
  }
  return out;
}

class EntryPoints : public ::testing::Test {
 protected:
  tgztest::ModuleUnderTest dll{L"tgzexport.dll"};
};

TEST_F(EntryPoints, ExportsExactlyTheTableUnderPlainNames) {
  EXPECT_EQ(tgz::exports::kTableRows, 38);
  EXPECT_EQ(TableNames().size(), 38u) << "a name twice in the export table";
  EXPECT_EQ(ExportNames(dll.handle()), TableNames());
}

// No ordinal is fixed: the linker numbers the names in their sorted order from 1, and hosts
// that bound an ordinal once keep finding the same entry point.
TEST_F(EntryPoints, OrdinalsFollowTheSortedNames) {
  EXPECT_EQ(Exports(dll.handle()).Base, 1u);
  DWORD expected = 1;
  for (const auto& [name, ordinal] : ExportOrdinals(dll.handle())) EXPECT_EQ(ordinal, expected++) << name;
}

// Rows that name the same function are one entry point under several names; all others differ.
// Every name has a wrapper of its own, so that a trace names the entry point the host
// called; names that share a function answer alike. Called with zero arguments, which
// every shared function accepts (UXFInitialize[W] 0, UXFFreeFormatOptions[W] null, ...).
TEST_F(EntryPoints, AliasesAnswerAlikeAndEveryNameHasItsOwnAddress) {
  std::map<std::string, std::pair<std::string, uint32_t>> firstOf;  // function -> name, answer
  std::map<const void*, std::string> nameAt;
  int aliases = 0;
  for (const tgz::exports::Row& row : tgz::exports::kTable) {
    const void* at = dll.Proc(row.name);
    auto [other, unique] = nameAt.emplace(at, row.name);
    EXPECT_TRUE(unique) << row.name << " and " << other->second << " share an address";
    if (std::count_if(std::begin(tgz::exports::kTable), std::end(tgz::exports::kTable),
                      [&](const tgz::exports::Row& r) { return std::string(r.function) == row.function; }) < 2)
      continue;
    const uint32_t zeros[6] = {};
    uint32_t answer = 0;
    switch (row.arguments) {
      case 0: answer = StdCall(dll.Proc(row.name)); break;
      case 1: answer = StdCall(dll.Proc(row.name), zeros[0]); break;
      case 2: answer = StdCall(dll.Proc(row.name), zeros[0], zeros[1]); break;
      default: ADD_FAILURE() << row.name << ": no zero call for " << row.arguments << " arguments";
    }
    answer &= row.function == std::string("UXFGetVersionW") ? 0xFFFFu : 0xFFFFFFFFu;
    auto [first, fresh] = firstOf.emplace(row.function, std::make_pair(std::string(row.name), answer));
    if (!fresh) {
      ++aliases;
      EXPECT_EQ(answer, first->second.second) << row.name << " answers unlike " << first->second.first;
    }
  }
  EXPECT_EQ(aliases, 3 + 1 + 5) << "Initialize, Terminate, GetVersion; FreeFormatOptions; six per-thread names";
}

TEST_F(EntryPoints, ImportsOnlyWindowsSystemDlls) {
  const std::set<std::string> system = {"KERNEL32.DLL", "USER32.DLL", "MSVCRT.DLL"};
  for (const std::string& name : ImportedDlls(dll.handle())) EXPECT_TRUE(system.count(name)) << name;
}

TEST_F(EntryPoints, VersionIs0x0100AlsoBeforeInitialize) {
  EXPECT_EQ(StdCall(dll.Proc("UXFGetVersionW")) & 0xFFFF, 0x0100u);
}

// Through the test build, which shows the shared usage count: the ANSI and Unicode names
// move the same count, and terminations beyond the initialisations leave it at zero.
TEST_F(EntryPoints, InitializeAndTerminateAnswerZeroInAnyOrder) {
  tgztest::ModuleUnderTest hooks{L"tgzexport_hooks.dll"};
  auto count = [&] { return static_cast<int32_t>(StdCall(hooks.Proc("TgzUsageCount"))); };
  ASSERT_EQ(count(), 0) << "a freshly loaded module";
  const struct {
    const char* name;
    bool initialize;
    int32_t countAfter;
  } steps[] = {
      {"UXFTerminateW", false, 0},  // without an initialisation: no effect
      {"UXFInitializeW", true, 1},  {"UXFInitialize", true, 2},  {"UXFInitializeW", true, 3},
      {"UXFTerminate", false, 2},   {"UXFTerminateW", false, 1}, {"UXFTerminateW", false, 0},
      {"UXFTerminate", false, 0},   {"UXFInitialize", true, 1},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(step.initialize ? StdCall(hooks.Proc(step.name), 0x1234u) : StdCall(hooks.Proc(step.name)), 0u);
    EXPECT_EQ(count(), step.countAfter);
  }
  EXPECT_EQ(StdCall(dll.Proc("UXFTerminateW")), 0u);  // the shipped DLL answers the same
  EXPECT_EQ(StdCall(dll.Proc("UXFInitializeW"), 0u), 0u);
  EXPECT_EQ(StdCall(dll.Proc("UXFTerminateW")), 0u);
}

TEST_F(EntryPoints, PerThreadEntryPointsAnswerOne) {
  int shared = 0;
  for (const tgz::exports::Row& row : tgz::exports::kTable) {
    if (row.set != tgz::exports::Set::Shared) continue;
    EXPECT_EQ(StdCall(dll.Proc(row.name)), 1u) << row.name;
    ++shared;
  }
  EXPECT_EQ(shared, 6);
}

TEST_F(EntryPoints, ExportFormatListIsStaticWithOneEntry) {
  const auto* list = reinterpret_cast<const ExportFormatListW*>(static_cast<uintptr_t>(StdCall(dll.Proc("UXFGetExportFormatsW"))));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(list), static_cast<uintptr_t>(StdCall(dll.Proc("UXFGetExportFormatsW"))));
  EXPECT_EQ(list->size, 8);
  ASSERT_EQ(list->count, 1);
  const ExportFormatEntryW* e = list->entries[0];
  EXPECT_EQ(e->size, 28);
  EXPECT_STREQ(e->text, L"");
  EXPECT_EQ(e->hostValue6, 0u);
  EXPECT_EQ(e->hostValue10, 1u);
  EXPECT_EQ(e->hostValue14, 0u);
  EXPECT_EQ(e->hostValue18, 0u);
  EXPECT_STREQ(e->extension, L"tgz");
  EXPECT_EQ(e->hostValue26, 0);
}

// The content type in both widths: capacity 17 is one short (the terminator).
template <class Char>
void CheckContentType(const void* fn) {
  Char buffer[32];
  std::fill(std::begin(buffer), std::end(buffer), static_cast<Char>('#'));
  EXPECT_EQ(StdCall(fn, static_cast<Char*>(nullptr), 100u), 5u);
  EXPECT_EQ(StdCall(fn, buffer, 0u), 5u);
  EXPECT_EQ(StdCall(fn, buffer, 17u), 2u);
  EXPECT_TRUE(std::all_of(std::begin(buffer), std::end(buffer), [](Char c) { return c == '#'; })) << "buffer touched";
  EXPECT_EQ(StdCall(fn, buffer, 18u), 0u);
  const char* expected = "application/x-tgz";
  for (int i = 0; i < 17; ++i) EXPECT_EQ(buffer[i], static_cast<Char>(expected[i]));
  EXPECT_EQ(buffer[17], 0);
  EXPECT_EQ(buffer[18], static_cast<Char>('#'));
}

TEST_F(EntryPoints, ContentTypeUnicode) { CheckContentType<wchar_t>(dll.Proc("UXFGetContentTypeW")); }
TEST_F(EntryPoints, ContentTypeAnsi) { CheckContentType<char>(dll.Proc("UXFGetContentType")); }

TEST_F(EntryPoints, NullInstanceAnswers) {
  FormatOptions* record = reinterpret_cast<FormatOptions*>(0xdeadbeef);
  uint16_t size = 0xbeef;
  JobRecord job{};
  job.size = UXF_JOB_RECORD_SIZE;
  EXPECT_EQ(StdCall(dll.Proc("UXFTermExportFormatW"), nullptr, 0u), 0u);
  EXPECT_EQ(StdCall(dll.Proc("UXFEncodeFormatOptionsW"), nullptr, &record, &size), 5u);
  EXPECT_EQ(StdCall(dll.Proc("UXFDecodeFormatOptionsW"), nullptr, &record), 5u);
  EXPECT_EQ(StdCall(dll.Proc("UXFStartJobW"), nullptr, &job), 5u);
  EXPECT_EQ(StdCall(dll.Proc("UXFEndJobW"), nullptr), 5u);
  EXPECT_EQ(StdCall(dll.Proc("UXFProcessRecordW"), nullptr, 1u, 2u), 5u);
  EXPECT_EQ(StdCall(dll.Proc("UXFGetPageNW"), nullptr) & 0xFFFF, 0u);
  EXPECT_EQ(StdCall(dll.Proc("UXFGetErrorTextW"), nullptr), 0u);
  EXPECT_EQ(record, reinterpret_cast<FormatOptions*>(0xdeadbeef));
  EXPECT_EQ(size, 0xbeef);
}

// Closing what is not a live export of this module answers 5 and touches nothing: one
// closed already (closing twice), one never handed out, one of the other set. The module
// looks the pointer up in its record of the live exports and never reads through it, as a
// pointer to a page no one may read shows. Live exports, also one that a failed opening
// handed out, still close with 0 afterwards. (A closed export whose memory the heap has
// given to a new one is that new one: no record can tell the two apart.)
TEST_F(EntryPoints, ClosingWhatIsNotALiveExportAnswers5AndReadsNothing) {
  tgztest::TempFolder tmp;
  const std::wstring folder = tmp / L"report";
  ASSERT_TRUE(tgztest::MakeFolder(folder));
  FormatOptions options{};
  options.size = 12;
  options.folderPath.pointer = folder.c_str();
  options.compress = 0;
  FormatOptions unreadable{};
  unreadable.size = 1;  // fails the check: 5, and the instance is handed out even so
  void* noAccess = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS);
  ASSERT_NE(noAccess, nullptr);
  auto open = [&](const char* entry, const FormatOptions* o, uint32_t expected) {
    void* opened = nullptr;
    const void* files = nullptr;
    EXPECT_EQ(StdCall(dll.Proc(entry), 0u, nullptr, 0u, o, &opened, &files), expected) << entry;
    EXPECT_NE(opened, nullptr) << entry;
    return opened;
  };
  auto close = [&](const char* entry, void* p) { return StdCall(dll.Proc(entry), p, 0u); };

  void* unicode = open("UXFInitExportFormatW", &options, 0);
  void* ansi = open("UXFInitExportFormat", &options, 0);
  void* failed = open("UXFInitExportFormatW", &unreadable, 5);
  char onTheStack[64];
  std::memset(onTheStack, 0x5A, sizeof onTheStack);
  for (const char* term : {"UXFTermExportFormatW", "UXFTermExportFormat"}) {
    SCOPED_TRACE(term);
    EXPECT_EQ(close(term, noAccess), 5u) << "a pointer to a page no one may read";
    EXPECT_EQ(close(term, onTheStack), 5u) << "a pointer never handed out";
    EXPECT_EQ(close(term, reinterpret_cast<char*>(std::strcmp(term, "UXFTermExportFormatW") == 0 ? unicode : ansi) + 4), 5u)
        << "inside a live export";
  }
  for (char c : onTheStack) ASSERT_EQ(c, 0x5A) << "the memory was written";
  EXPECT_EQ(close("UXFTermExportFormat", unicode), 5u) << "a Unicode instance given to the ANSI set";
  EXPECT_EQ(close("UXFTermExportFormatW", ansi), 5u) << "an ANSI handle given to the Unicode set";

  EXPECT_EQ(close("UXFTermExportFormatW", failed), 0u) << "handed out by a failed opening";
  EXPECT_EQ(close("UXFTermExportFormatW", failed), 5u) << "closed twice";
  EXPECT_EQ(close("UXFTermExportFormatW", unicode), 0u);
  EXPECT_EQ(close("UXFTermExportFormatW", unicode), 5u) << "closed twice";
  EXPECT_EQ(close("UXFTermExportFormat", ansi), 0u);
  EXPECT_EQ(close("UXFTermExportFormat", ansi), 5u) << "closed twice";
  EXPECT_EQ(close("UXFTermExportFormatW", nullptr), 0u);
  EXPECT_EQ(close("UXFTermExportFormat", nullptr), 0u);
  // The record still serves: a new export of each set opens and closes once.
  for (const auto& [init, term] : {std::pair{"UXFInitExportFormatW", "UXFTermExportFormatW"},
                                   std::pair{"UXFInitExportFormat", "UXFTermExportFormat"}}) {
    void* again = open(init, &options, 0);
    EXPECT_EQ(close(term, again), 0u) << term;
    EXPECT_EQ(close(term, again), 5u) << term;
  }
  VirtualFree(noAccess, 0, MEM_RELEASE);
}

// Null for every pointer argument of every entry point, in turn, the other arguments
// valid (a live export where one is needed): what each answers, and that none crashes
// (which would end the whole program). Every pointer argument of the export table must
// have its row here.
struct NullAnswer {
  const char* name;
  int position;     // of the argument passed as null, from 0
  uint32_t answer;  // low 16 bits for 16-bit results
};
const NullAnswer kNullAnswers[] = {
    {"UXFGetContentTypeW", 0, 5},     {"UXFGetContentType", 0, 5},
    {"UXFInitExportFormatW", 1, 0},   {"UXFInitExportFormatW", 3, 5},  {"UXFInitExportFormatW", 4, 5},
    {"UXFInitExportFormatW", 5, 5},   {"UXFInitExportFormat", 1, 0},   {"UXFInitExportFormat", 3, 5},
    {"UXFInitExportFormat", 4, 5},    {"UXFInitExportFormat", 5, 5},
    {"UXFTermExportFormatW", 0, 0},   {"UXFTermExportFormat", 0, 0},
    {"UXFEncodeFormatOptionsW", 0, 5}, {"UXFEncodeFormatOptionsW", 1, 5}, {"UXFEncodeFormatOptionsW", 2, 5},
    {"UXFEncodeFormatOptions", 0, 5},  {"UXFEncodeFormatOptions", 1, 5},  {"UXFEncodeFormatOptions", 2, 5},
    {"UXFDecodeFormatOptionsW", 0, 5}, {"UXFDecodeFormatOptionsW", 1, 5},
    {"UXFDecodeFormatOptions", 0, 5},  {"UXFDecodeFormatOptions", 1, 5},
    {"UXFFreeFormatOptionsW", 1, 0},  {"UXFFreeFormatOptions", 1, 0},
    {"UXFA2WFormatOptions", 0, 0},    {"UXFA2WFormatOptions", 1, 5},
    {"UXFW2AFormatOptions", 0, 0},    {"UXFW2AFormatOptions", 1, 5},
    {"UXFStartJobW", 0, 5},           {"UXFStartJobW", 1, 0},  // the Unicode side keeps the record unread
    {"UXFStartJob", 0, 5},            {"UXFStartJob", 1, 5},
    {"UXFEndJobW", 0, 5},             {"UXFEndJob", 0, 5},
    {"UXFProcessRecordW", 0, 5},      {"UXFProcessRecord", 0, 5},
    {"UXFGetPageNW", 0, 0},           {"UXFGetPageN", 0, 0},
    {"UXFGetErrorTextW", 0, 0},       {"UXFGetErrorText", 0, 0},
};

// The positions of the pointer arguments of a row, from its kinds ("(i32, ptr, ...)").
std::vector<int> PointerPositions(const tgz::exports::Row& row) {
  std::vector<int> out;
  int position = 0;
  for (const char* at = row.kinds; *at; ++at) {
    if (std::strncmp(at, "ptr", 3) == 0) out.push_back(position);
    if (*at == ',') ++position;
  }
  return out;
}

TEST_F(EntryPoints, NullForEveryPointerArgument) {
  tgztest::TempFolder tmp;
  ASSERT_TRUE(tgztest::MakeFolder(tmp / L"nulls"));
  const std::wstring folder = tmp / L"nulls";
  const std::string narrowFolder = tgztest::Narrow(folder, CP_ACP);
  FormatOptions options{};
  options.size = 12;
  options.folderPath.pointer = folder.c_str();
  FormatOptions ansiOptions{};
  ansiOptions.size = 12;
  ansiOptions.folderPath.pointerA = narrowFolder.c_str();
  JobRecord job{};
  job.size = UXF_JOB_RECORD_SIZE;
  wchar_t buffer[64];

  // A live export of each set for the entry points that take one.
  void* instance = nullptr;
  void* handle = nullptr;
  const void* files = nullptr;
  ASSERT_EQ(StdCall(dll.Proc("UXFInitExportFormatW"), 0u, nullptr, 0u, &options, &instance, &files), 0u);
  ASSERT_EQ(StdCall(dll.Proc("UXFInitExportFormat"), 0u, nullptr, 0u, &options, &handle, &files), 0u);

  for (const tgz::exports::Row& row : tgz::exports::kTable) {
    for (int position : PointerPositions(row)) {
      SCOPED_TRACE(std::string(row.name) + ", argument " + std::to_string(position) + " null");
      const NullAnswer* expected = nullptr;
      for (const NullAnswer& a : kNullAnswers)
        if (std::strcmp(a.name, row.name) == 0 && a.position == position) expected = &a;
      ASSERT_NE(expected, nullptr) << "no answer in the table";

      const bool ansi = row.set == tgz::exports::Set::Ansi;
      void* live = ansi ? handle : instance;
      void* opened = reinterpret_cast<void*>(0xdeadbeef);  // where an opening stores its instance
      const void* openedFiles = nullptr;
      FormatOptions* record = nullptr;
      uint16_t size = 0;
      const std::string name = row.name;
      // The valid arguments of each entry point.
      std::vector<uint32_t> args;
      auto arg = [](const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); };
      if (name.rfind("UXFGetContentType", 0) == 0) args = {arg(buffer), 64};
      else if (name.rfind("UXFInitExportFormat", 0) == 0) args = {0, arg(&job), 0, arg(&options), arg(&opened), arg(&openedFiles)};
      else if (name.rfind("UXFTermExportFormat", 0) == 0) args = {arg(nullptr), 0};  // only null: a live one would close
      else if (name.rfind("UXFEncodeFormatOptions", 0) == 0) args = {arg(live), arg(&record), arg(&size)};
      else if (name.rfind("UXFDecodeFormatOptions", 0) == 0) args = {arg(live), arg(&record)};
      else if (name.rfind("UXFFreeFormatOptions", 0) == 0) args = {0, 0};
      else if (name == "UXFA2WFormatOptions") args = {arg(&ansiOptions), arg(&record)};
      else if (name == "UXFW2AFormatOptions") args = {arg(&options), arg(&record)};
      else if (name.rfind("UXFStartJob", 0) == 0) args = {arg(live), arg(&job)};
      else if (name.rfind("UXFProcessRecord", 0) == 0) args = {arg(live), 1, 2};
      else args = {arg(live)};  // EndJob, GetPageN, GetErrorText
      ASSERT_EQ(static_cast<int>(args.size()), row.arguments);
      args[static_cast<size_t>(position)] = 0;

      int delta = 12345;
      uint32_t answer = tgz_call_stdcall(dll.Proc(row.name).fn, args.data(), row.arguments, &delta);
      EXPECT_EQ(delta, 0);
      if (name.rfind("UXFGetPageN", 0) == 0) answer &= 0xFFFF;
      EXPECT_EQ(answer, expected->answer);
      EXPECT_EQ(record, nullptr) << "a record was handed out";

      if (name.rfind("UXFInitExportFormat", 0) == 0 && position >= 4) {
        EXPECT_TRUE(opened == nullptr || opened == reinterpret_cast<void*>(0xdeadbeef)) << "an instance was made";
      } else if (name == "UXFInitExportFormatW") {
        EXPECT_EQ(StdCall(dll.Proc("UXFTermExportFormatW"), opened, 0u), 0u);  // published, also with 5
      } else if (name == "UXFInitExportFormat" && answer == 0) {
        EXPECT_EQ(StdCall(dll.Proc("UXFTermExportFormat"), opened, 0u), 0u);
      }
    }
  }
  EXPECT_EQ(StdCall(dll.Proc("UXFTermExportFormatW"), instance, 0u), 0u);
  EXPECT_EQ(StdCall(dll.Proc("UXFTermExportFormat"), handle, 0u), 0u);
}

TEST_F(EntryPoints, StringTableHoldsTheErrorTexts) {
  wchar_t text[300];
  const struct { UINT id; const wchar_t* text; } table[] = {
      {1000, L"Invalid folder path!"},
      {1001, L"Failed parsing the directory path to set the variables!"},
      {1002, L"Error from tar32.dll!"},
  };
  for (const auto& row : table) {
    ASSERT_GT(LoadStringW(dll.handle(), row.id, text, 300), 0) << row.id;
    EXPECT_STREQ(text, row.text);
  }
}

}  // namespace

namespace {

// A host may load and unload the module as often as it likes (tgzhost loads it for each
// export), and each time the module must give back what a process has only so much of.
// Its per-thread trace scope was a thread_local, which the runtime's emulated TLS gives a
// TLS slot at the first call after each load and never gives back: after some thousand
// exports the process had no slot left, and the module's next call aborted it.
TEST(ModuleLifecycle, EachLoadGivesBackItsTlsSlot) {
  auto nextSlot = [] {
    const DWORD slot = TlsAlloc();
    TlsFree(slot);
    return slot;
  };
  const DWORD before = nextSlot();
  for (int load = 0; load < 3; ++load) {
    tgztest::ModuleUnderTest dll{L"tgzexport.dll"};
    StdCall(dll.Proc("UXFInitializeW"), 0u);  // every entry point opens a trace scope
    StdCall(dll.Proc("UXFTerminateW"));
  }
  EXPECT_EQ(nextSlot(), before) << "TLS slots kept by copies of the module that were unloaded";
}

// The probe itself must see a callee that removes fewer bytes than were pushed.
TEST(StackProbe, DetectsAWrongArgumentCount) {
  tgztest::ModuleUnderTest dll{L"tgzexport.dll"};
  const uint32_t args[1] = {7};
  int delta = 0;
  tgz_call_stdcall(dll.Proc("UXFGetVersionW"), args, 1, &delta);  // takes none, one pushed
  EXPECT_EQ(delta, -4);  // the pushed argument is still on the stack
}

}  // namespace
