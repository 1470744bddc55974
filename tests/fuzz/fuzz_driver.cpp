#include "fuzz_driver.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "temp_tree.h"

namespace tgzfuzz {
namespace {

// What the crash and hang handlers need; the pending case's text is complete before the
// case starts, so a handler only writes bytes out.
struct Pending {
  std::string text;
  std::string file;          // the reproducer being replayed, else empty
  std::string name;          // the fuzzer's
  std::wstring folder;       // where reproducers go; empty while replaying
  volatile LONGLONG startedMs = 0;  // 0: no case runs
  DWORD deadlineMs = 60000;
};
Pending g_pending;

void Say(const std::string& line) {
  DWORD done = 0;
  const std::string text = line + "\n";
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
}

std::string Hex(uint64_t v, int digits) {
  static const char* kDigits = "0123456789abcdef";
  std::string s(digits, '0');
  for (int i = digits - 1; i >= 0; --i, v >>= 4) s[i] = kDigits[v & 15];
  return s;
}

uint64_t Fnv(const std::string& text) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Writes `text` as NAME-HASH.case into the reproducers' folder; answers its path.
std::wstring WriteReproducer(const std::string& text) {
  if (g_pending.folder.empty()) return std::wstring();
  CreateDirectoryW(g_pending.folder.c_str(), nullptr);
  const std::string file = g_pending.name + "-" + Hex(Fnv(text), 16) + ".case";
  const std::wstring path = g_pending.folder + tgztest::Widen(file);
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::wstring();
  DWORD done = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
  CloseHandle(h);
  return path;
}

[[noreturn]] void Die(const std::string& what, UINT status) {
  Say(g_pending.name + " fuzzer: " + what);
  if (!g_pending.file.empty()) {
    Say("  replaying " + g_pending.file);
  } else if (g_pending.startedMs) {
    const std::wstring written = WriteReproducer(g_pending.text);
    if (!written.empty()) Say("  reproducer written: " + tgztest::Narrow(written));
    else Say("  the case:\n" + g_pending.text);
  }
  TerminateProcess(GetCurrentProcess(), status);
  for (;;) Sleep(1000);
}

std::string ModuleOf(const void* address) {
  HMODULE m = nullptr;
  char name[MAX_PATH] = "?";
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<const char*>(address), &m))
    GetModuleFileNameA(m, name, sizeof(name));
  return name;
}

// Every exception that nothing handles ends the process here, with the case written out.
LONG WINAPI Unhandled(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* r = info->ExceptionRecord;
  std::string what = "crash: exception 0x" + Hex(r->ExceptionCode, 8) + " at 0x" +
                     Hex(reinterpret_cast<uintptr_t>(r->ExceptionAddress), 8) + " in " + ModuleOf(r->ExceptionAddress);
  if (r->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r->NumberParameters >= 2)
    what += std::string(r->ExceptionInformation[0] ? ", writing 0x" : ", reading 0x") +
            Hex(r->ExceptionInformation[1], 8);
  Die(what, 3);
}

DWORD WINAPI Watchdog(void*) {
  for (;;) {
    Sleep(250);
    const LONGLONG started = g_pending.startedMs;
    if (started && static_cast<LONGLONG>(GetTickCount64()) - started > g_pending.deadlineMs)
      Die("hang: a case ran longer than " + std::to_string(g_pending.deadlineMs / 1000) + " s", 4);
  }
}

// Failures that the stack-pointer probe and the other gtest checks of the shared test
// support record outside any test.
int GtestParts() { return ::testing::UnitTest::GetInstance()->ad_hoc_test_result().total_part_count(); }
std::string GtestMessages(int from) {
  const ::testing::TestResult& r = ::testing::UnitTest::GetInstance()->ad_hoc_test_result();
  std::string s;
  for (int i = from; i < r.total_part_count(); ++i) s += std::string(r.GetTestPartResult(i).message()) + "\n";
  return s;
}

Verdict RunChecked(Fuzzer& f, const std::string& text) {
  SetPendingCase(text);
  const int parts = GtestParts();
  Verdict v;
  try {
    v = f.Run(text);
  } catch (const std::exception& e) {
    v = Broken("fuzzer", std::string("the case threw ") + e.what());
  }
  g_pending.startedMs = 0;
  if (!v && GtestParts() != parts) v = Broken("call", GtestMessages(parts));
  return v;
}

bool ReadAll(const std::wstring& path, std::string* text) { return tgztest::ReadFileBytes(path, text); }

std::vector<std::wstring> CaseFiles(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return {};
  if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return {path};
  std::vector<std::wstring> files;
  const std::wstring folder = path.back() == L'\\' ? path : path + L"\\";
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((folder + L"*.case").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return {};
  do {
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) files.push_back(folder + fd.cFileName);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  std::sort(files.begin(), files.end());
  return files;
}

struct Options {
  uint32_t seed = 0;
  double seconds = 10;
  long maxCases = 0;  // 0: no bound
  int maxFailures = 3;
  std::wstring reproducers;
  std::vector<std::wstring> replay;
};

bool Parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--seed" && more) o->seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0));
    else if (a == "--seconds" && more) o->seconds = std::atof(argv[++i]);
    else if (a == "--cases" && more) o->maxCases = std::atol(argv[++i]);
    else if (a == "--max-failures" && more) o->maxFailures = std::atoi(argv[++i]);
    else if (a == "--case-deadline" && more) g_pending.deadlineMs = static_cast<DWORD>(1000 * std::atof(argv[++i]));
    else if (a == "--reproducers" && more) o->reproducers = tgztest::Widen(argv[++i]);
    else if (a == "--replay" && more) o->replay.push_back(tgztest::Widen(argv[++i]));
    else return false;
  }
  if (!o->reproducers.empty() && o->reproducers.back() != L'\\') o->reproducers += L'\\';
  return true;
}

int Replay(Fuzzer& f, const std::vector<std::wstring>& paths) {
  int cases = 0, failures = 0;
  for (const std::wstring& p : paths) {
    const std::vector<std::wstring> files = CaseFiles(p);
    if (files.empty()) {
      Say("no reproducers at " + tgztest::Narrow(p));
      ++failures;
    }
    for (const std::wstring& file : files) {
      std::string text;
      ++cases;
      if (!ReadAll(file, &text)) {
        Say("cannot read " + tgztest::Narrow(file));
        ++failures;
        continue;
      }
      g_pending.file = tgztest::Narrow(file);
      const Verdict v = RunChecked(f, text);
      g_pending.file.clear();
      Say((v ? "FAIL " : "ok   ") + tgztest::Narrow(file));
      if (v) {
        Say("  " + v.oracle + ": " + v.detail);
        ++failures;
      }
    }
  }
  Say(std::string(f.name()) + " fuzzer: " + std::to_string(cases) + " reproducers replayed, " +
      std::to_string(failures) + " failures");
  return failures ? 1 : 0;
}

int Loop(Fuzzer& f, const Options& o) {
  const uint32_t seed = o.seed ? o.seed : static_cast<uint32_t>(GetTickCount64() * 2654435761u ^ GetCurrentProcessId());
  Say(std::string(f.name()) + " fuzzer: seed " + std::to_string(seed) + ", " + std::to_string(o.seconds) + " s");
  std::mt19937 seeds(seed);
  LARGE_INTEGER freq, start, now;
  QueryPerformanceFrequency(&freq);
  QueryPerformanceCounter(&start);
  auto elapsed = [&] {
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(freq.QuadPart);
  };
  long cases = 0;
  int failures = 0;
  while (elapsed() < o.seconds && (o.maxCases == 0 || cases < o.maxCases) && failures < o.maxFailures) {
    const uint32_t caseSeed = seeds();
    std::string text;
    try {
      text = f.Generate(caseSeed);
    } catch (const std::exception& e) {
      Say(std::string(f.name()) + " fuzzer: case seed " + std::to_string(caseSeed) + " threw while made: " + e.what());
      ++failures;
      continue;
    }
    ++cases;
    const Verdict v = RunChecked(f, text);
    if (!v) continue;
    ++failures;
    Say(std::string(f.name()) + " fuzzer: case " + std::to_string(cases) + " (case seed " + std::to_string(caseSeed) +
        ") broke " + v.oracle + ": " + v.detail);
    const std::wstring first = WriteReproducer(text);
    const std::string smaller = f.Shrink(text, v);
    g_pending.startedMs = 0;
    std::wstring written = first;
    if (smaller != text) {
      written = WriteReproducer(smaller);
      if (!written.empty() && !first.empty()) DeleteFileW(first.c_str());
    }
    Say(written.empty() ? "  the case:\n" + smaller : "  reproducer written: " + tgztest::Narrow(written));
  }
  const double seconds = elapsed();
  char rate[64];
  std::snprintf(rate, sizeof rate, "%.1f", seconds > 0 ? static_cast<double>(cases) / seconds : 0.0);
  char spent[64];
  std::snprintf(spent, sizeof spent, "%.1f", seconds);
  Say(std::string(f.name()) + " fuzzer: seed " + std::to_string(seed) + ": " + std::to_string(cases) + " cases in " +
      spent + " s, " + rate + " cases/s, " + std::to_string(failures) + " failures");
  const std::string summary = f.Summary();
  if (!summary.empty()) Say("  " + summary);
  return failures ? 1 : 0;
}

}  // namespace

void SetPendingCase(const std::string& text) {
  g_pending.text = text;
  g_pending.startedMs = static_cast<LONGLONG>(GetTickCount64());
}

int FuzzMain(Fuzzer& fuzzer, int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  Options o;
  if (!Parse(argc, argv, &o)) {
    Say(std::string("usage: ") + argv[0] +
        " [--seed N] [--seconds S] [--cases N] [--max-failures K] [--case-deadline S] [--reproducers DIR]"
        " | --replay FILE|DIR ...");
    return 2;
  }
  g_pending.name = fuzzer.name();
  g_pending.folder = o.replay.empty() ? o.reproducers : std::wstring();
  SetUnhandledExceptionFilter(Unhandled);
  CloseHandle(CreateThread(nullptr, 0, Watchdog, nullptr, 0, nullptr));
  const std::wstring own = tgztest::UseOwnTempFolder();
  if (own.empty()) {
    Say("cannot make the fuzzer's temporary folder");
    return 1;
  }
  const int status = o.replay.empty() ? Loop(fuzzer, o) : Replay(fuzzer, o.replay);
  tgztest::RemoveTree(own);
  return status;
}

}  // namespace tgzfuzz
