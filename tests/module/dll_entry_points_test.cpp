// The module as a host first meets it: its export and import tables, and the entry points
// that need no export instance, each called through the stack-pointer probe.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "module/export_table.h"
#include "module_under_test.h"
#include "stdcall_probe.h"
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

// The probe itself must see a callee that removes fewer bytes than were pushed.
TEST(StackProbe, DetectsAWrongArgumentCount) {
  tgztest::ModuleUnderTest dll{L"tgzexport.dll"};
  const uint32_t args[1] = {7};
  int delta = 0;
  tgz_call_stdcall(dll.Proc("UXFGetVersionW"), args, 1, &delta);  // takes none, one pushed
  EXPECT_EQ(delta, -4);  // the pushed argument is still on the stack
}

}  // namespace
