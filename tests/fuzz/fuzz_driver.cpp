/*
 * Runs a Fuzzer's cases, catches what they break and leaves small reproducers behind. FuzzMain by
 * default becomes a supervisor that starts this same program as a worker; the worker generates and
 * checks cases until its time, case or failure bound is reached. An ordinary failure is shrunk
 * inside the worker, while a crash or hang ends it with status 3 or 4, and the supervisor shrinks
 * that case in child processes and starts another worker. The global g_pending links the running
 * case to the exception filter and the watchdog thread, so it must be filled in before a case
 * starts. Counts and the reproducer's path return through a stats file.
 */
#include "fuzz_driver.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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
  std::wstring stats;        // a worker's counts go here, for the loop that started it
  // Loop stores its totals here before each case, so Die can report them when the case never
  // returns.
  volatile long cases = 0, failures = 0;
  std::string written;       // the reproducer of a crash or hang, for the loop to shrink
  std::string file;          // the reproducer being replayed, else empty
  std::string name;          // the fuzzer's
  std::wstring folder;       // where reproducers go; empty while replaying
  // Also tells Die whether `text` belongs to a running case. The watchdog reads it from its own
  // thread.
  volatile LONGLONG startedMs = 0;  // 0: no case runs
  DWORD deadlineMs = 60000;
};
Pending g_pending;

// Writes straight to the handle, with no buffer of the C library between, so the line is out even
// if TerminateProcess follows at once.
void Say(const std::string& line) {
  DWORD done = 0;
  const std::string text = line + "\n";
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
}

// Fills from the right and pads with zeros: Hex(0x1f, 4) gives "001f". Digits that don't fit are
// dropped from the left.
std::string Hex(uint64_t v, int digits) {
  static const char* kDigits = "0123456789abcdef";
  std::string s(digits, '0');
  for (int i = digits - 1; i >= 0; --i, v >>= 4) s[i] = kDigits[v & 15];
  return s;
}

// Serves only to name reproducers: the same text gets the same name, so finding a case again
// overwrites its file and adds no second one.
uint64_t Fnv(const std::string& text) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Writes `text` as NAME-HASH.case into the reproducers' folder; answers its path.
std::wstring WriteReproducer(const std::string& text) {
  // An empty path means that nothing was saved; Die and Loop then print the case itself.
  if (g_pending.folder.empty()) return std::wstring();
  // The result isn't needed: the folder may exist already, and if it can't be made, opening the
  // file below fails. Only the last level of the path is created.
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

// A worker's counts, for the loop that started it: "CASES FAILURES".
void WriteStats() {
  if (g_pending.stats.empty()) return;
  HANDLE h = CreateFileW(g_pending.stats.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  // The second line holds the reproducer's path, or nothing when no crash or hang wrote one.
  // Supervise parses this layout, so the two must change together.
  const std::string text = std::to_string(g_pending.cases) + " " + std::to_string(g_pending.failures) + "\n" +
                           g_pending.written + "\n";
  DWORD done = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
  CloseHandle(h);
}

// The last step of both a crash and a hang. The reproducer is written before the stats because the
// stats carry its path, and the process ends without running destructors or exit handlers, which
// could stumble over the state the case left.
[[noreturn]] void Die(const std::string& what, UINT status) {
  Say(g_pending.name + " fuzzer: " + what);
  ++g_pending.failures;
  // A replayed case already has its file, so it is only named. Outside a running case `text` would
  // be an earlier case's, so nothing is written then.
  if (!g_pending.file.empty()) {
    Say("  replaying " + g_pending.file);
  } else if (g_pending.startedMs) {
    const std::wstring written = WriteReproducer(g_pending.text);
    g_pending.written = tgztest::Narrow(written);
    if (!written.empty()) Say("  reproducer written: " + g_pending.written);
    else Say("  the case:\n" + g_pending.text);
  }
  WriteStats();
  TerminateProcess(GetCurrentProcess(), status);
  for (;;) Sleep(1000);
}

// Takes no reference on the module, so none has to be released. The answer stays "?" when the
// address belongs to no module, as after a jump through a bad pointer.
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
  // For an access violation Windows passes the kind of access first and the address touched
  // second.
  if (r->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r->NumberParameters >= 2)
    what += std::string(r->ExceptionInformation[0] ? ", writing 0x" : ", reading 0x") +
            Hex(r->ExceptionInformation[1], 8);
  // Status 3 stands for a crash and 4, in Watchdog, for a hang; Supervise and ShrinkFile tell them
  // from ordinary failures by these numbers.
  Die(what, 3);
}

// Needs a thread of its own because a hanging case never gives control back. Polling adds up to
// about 250 ms to the deadline.
DWORD WINAPI Watchdog(void*) {
  for (;;) {
    Sleep(250);
    // Read once into a local: the case may end between two reads, and a start of 0 in the
    // subtraction would look like a very long run.
    const LONGLONG started = g_pending.startedMs;
    if (started && static_cast<LONGLONG>(GetTickCount64()) - started > g_pending.deadlineMs)
      Die("hang: a case ran longer than " + std::to_string(g_pending.deadlineMs / 1000) + " s", 4);
  }
}

// Failures that the stack-pointer probe and the other gtest checks of the shared test
// support record outside any test.
int GtestParts() { return ::testing::UnitTest::GetInstance()->ad_hoc_test_result().total_part_count(); }
// The ad hoc result keeps growing over the whole process, so `from` is the count taken before the
// case and only newer messages are returned.
std::string GtestMessages(int from) {
  const ::testing::TestResult& r = ::testing::UnitTest::GetInstance()->ad_hoc_test_result();
  std::string s;
  for (int i = from; i < r.total_part_count(); ++i) s += std::string(r.GetTestPartResult(i).message()) + "\n";
  return s;
}

// Runs one case with the watchdog armed. A verdict that tests true means something broke. Standard
// exceptions become a verdict here, whereas an access violation goes on to Unhandled and ends the
// process.
Verdict RunChecked(Fuzzer& f, const std::string& text) {
  SetPendingCase(text);
  const int parts = GtestParts();
  Verdict v;
  try {
    v = f.Run(text);
  } catch (const std::exception& e) {
    v = Broken("fuzzer", std::string("the case threw ") + e.what());
  }
  // Disarms the watchdog, so that generating the next case doesn't count against this one's
  // deadline.
  g_pending.startedMs = 0;
  // The case's own verdict wins; recorded gtest failures count only when Run found nothing wrong.
  if (!v && GtestParts() != parts) v = Broken("call", GtestMessages(parts));
  return v;
}

bool ReadAll(const std::wstring& path, std::string* text) { return tgztest::ReadFileBytes(path, text); }

// A path to a file is taken whatever its extension; a folder gives its own *.case files, without
// subfolders, sorted so that replays run in a fixed order.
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
  bool worker = false;  // runs the cases itself, for a loop that starts it again after a crash
  std::wstring stats;
  uint32_t seed = 0;
  double seconds = 10;
  long maxCases = 0;  // 0: no bound
  int maxFailures = 3;
  std::wstring reproducers;
  std::vector<std::wstring> replay;
  std::wstring shrink;  // a reproducer to make smaller
};

// An option that lacks its value matches no branch and is refused like an unknown one. The
// deadline goes straight to g_pending, where the watchdog reads it.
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
    else if (a == "--worker") o->worker = true;
    else if (a == "--shrink" && more) o->shrink = tgztest::Widen(argv[++i]);
    else if (a == "--stats" && more) o->stats = tgztest::Widen(argv[++i]);
    else return false;
  }
  // File names are appended directly to this folder, so it must end in a backslash; Supervise
  // takes it off again for the command line.
  if (!o->reproducers.empty() && o->reproducers.back() != L'\\') o->reproducers += L'\\';
  return true;
}

int Replay(Fuzzer& f, const std::vector<std::wstring>& paths) {
  int cases = 0, failures = 0;
  for (const std::wstring& p : paths) {
    const std::vector<std::wstring> files = CaseFiles(p);
    if (files.empty()) {
      Say("no reproducers at " + tgztest::Narrow(p));
      // Counted as a failure, so a mistyped path can't make a replay succeed with no cases run.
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
      // Makes Die name this file, should the case crash or hang, instead of treating the case as a
      // new find.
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

// Drops parts of the case while `oracleOf` still names `oracle` for what is left, within a
// bound of tries.
std::string Shrink(Fuzzer& f, const std::string& text, const std::function<std::string(const std::string&)>& oracleOf,
                   const std::string& oracle) {
  std::string now = text;
  int tries = 300;
  const ULONGLONG until = GetTickCount64() + 120000;  // two minutes at most
  auto more = [&] { return tries > 0 && GetTickCount64() < until; };
  for (std::size_t from = 0; more();) {
    const std::vector<std::string> candidates = f.Smaller(now);
    bool smaller = false;
    // A refused candidate uses up a try. An accepted one leaves through the break, before the
    // decrement, so the time limit bounds those.
    for (std::size_t i = from; i < candidates.size() && more(); ++i, --tries) {
      // Another oracle means another failure, or none; accepting it would lose the one being
      // shrunk.
      if (oracleOf(candidates[i]) != oracle) continue;
      now = candidates[i];
      // If dropping part 2 worked, the next round starts at the new part 2 and doesn't try parts 0
      // and 1 again.
      from = i;  // the part after the one dropped now stands where it stood
      smaller = true;
      break;
    }
    if (!smaller) break;
  }
  Say("  " + std::to_string(300 - tries) + " tries while shrinking, " + std::to_string(text.size()) + " bytes to " +
      std::to_string(now.size()));
  return now;
}

int Loop(Fuzzer& f, const Options& o) {
  // Seed 0 asks for a fresh one; the process id keeps two processes started in the same tick
  // apart. The seed is printed so that the run can be repeated.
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
    // Die adds one to this for the case that ends the process, so it must hold the failures before
    // that case.
    g_pending.failures = failures;
    const uint32_t caseSeed = seeds();
    std::string text;
    try {
      text = f.Generate(caseSeed);
    } catch (const std::exception& e) {
      Say(std::string(f.name()) + " fuzzer: case seed " + std::to_string(caseSeed) + " threw while made: " + e.what());
      // No text exists yet, so this counts as a failure but not as a case, and there is no
      // reproducer to write.
      ++failures;
      continue;
    }
    // Counted before it runs, so a case that crashes is in the worker's stats.
    g_pending.cases = ++cases;
    const Verdict v = RunChecked(f, text);
    if (!v) continue;
    ++failures;
    Say(std::string(f.name()) + " fuzzer: case " + std::to_string(cases) + " (case seed " + std::to_string(caseSeed) +
        ") broke " + v.oracle + ": " + v.detail);
    // Saved before shrinking, because a smaller candidate may crash this process and the original
    // would be lost.
    const std::wstring first = WriteReproducer(text);
    const std::string smaller = Shrink(f, text, [&](const std::string& candidate) { return RunChecked(f, candidate).oracle; },
                                       v.oracle);
    g_pending.startedMs = 0;
    std::wstring written = first;
    if (smaller != text) {
      written = WriteReproducer(smaller);
      // The larger file goes only once the smaller one is safely written.
      if (!written.empty() && !first.empty()) DeleteFileW(first.c_str());
    }
    Say(written.empty() ? "  the case:\n" + smaller : "  reproducer written: " + tgztest::Narrow(written));
  }
  g_pending.cases = cases;
  g_pending.failures = failures;
  WriteStats();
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

std::wstring Quote(const std::wstring& s) { return L"\"" + s + L"\""; }

// The exit status of this program replaying `file` in a process of its own, its report
// of the try left out.
DWORD ReplayAlone(const std::wstring& self, const std::wstring& file, DWORD deadlineMs) {
  // The deadline travels in seconds with a fraction, 5000 ms as 5.000000, the unit that Parse
  // expects.
  std::wstring command = Quote(self) + L" --case-deadline " + std::to_wstring(deadlineMs / 1000.0) + L" --replay " + Quote(file);
  // The child can write to NUL only if the handle is inheritable.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = si.hStdError = nul;
  PROCESS_INFORMATION pi{};
  // Stays 1 when the child can't be started, which matches neither crash status, so ShrinkCrash
  // refuses that candidate.
  DWORD status = 1;
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
  // constant.
  if (CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    // Waiting without limit relies on the child's own watchdog to end a case that hangs.
    WaitForSingleObject(pi.hProcess, INFINITE);
    GetExitCodeProcess(pi.hProcess, &status);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  return status;
}

// A crash or hang ends its process: the tries of the shrinking each run in one of their own.
void ShrinkCrash(Fuzzer& f, const std::wstring& self, const std::wstring& reproducer, const std::wstring& scratch, DWORD status) {
  std::string text;
  if (!tgztest::ReadFileBytes(reproducer, &text)) return;
  const std::wstring candidate = scratch + L"candidate.case";
  // Shrink compares oracle names, so the exit status as text stands in for one: a crash must stay
  // "3" and a hang "4".
  const std::string kind = std::to_string(status);
  // A try that still hangs takes its whole deadline: a case that doesn't hang ends within a
  // few seconds.
  const DWORD deadline = status == 4 ? std::min<DWORD>(g_pending.deadlineMs, 5000) : g_pending.deadlineMs;
  const std::string smaller = Shrink(f, text, [&](const std::string& t) {
    tgztest::WriteFileBytes(candidate, t);
    return std::to_string(ReplayAlone(self, candidate, deadline));
  }, kind);
  if (smaller == text) return;
  const std::wstring written = WriteReproducer(smaller);
  if (written.empty()) return;
  // With equal names the delete would remove the file just written.
  if (written != reproducer) DeleteFileW(reproducer.c_str());
  Say("  shrunk to " + tgztest::Narrow(written));
}

// --shrink FILE: the reproducer made smaller where it lies, whatever it breaks.
int ShrinkFile(Fuzzer& f, const std::wstring& file, const std::wstring& scratch) {
  wchar_t self[MAX_PATH * 4];
  GetModuleFileNameW(nullptr, self, sizeof(self) / sizeof(self[0]));
  // Tried in a child first: if the case crashes or hangs, running it here would end this process
  // before anything was shrunk.
  const DWORD status = ReplayAlone(self, file, g_pending.deadlineMs);
  const std::size_t slash = file.find_last_of(L"\\/");
  // The result is written beside the original, whatever folder --reproducers named.
  g_pending.folder = slash == std::wstring::npos ? std::wstring() : file.substr(0, slash + 1);
  std::string text;
  if (status == 0 || !tgztest::ReadFileBytes(file, &text)) {
    Say(status == 0 ? "the case passes: nothing to shrink" : "cannot read the case");
    return status == 0 ? 0 : 1;
  }
  if (status == 3 || status == 4) {
    ShrinkCrash(f, self, file, scratch, status);
    return 0;
  }
  // The case fails without ending its process, so the tries can run here, which is much quicker
  // than a process for each.
  const std::string oracle = RunChecked(f, text).oracle;
  const std::string smaller = Shrink(f, text, [&](const std::string& t) { return RunChecked(f, t).oracle; }, oracle);
  g_pending.startedMs = 0;
  if (smaller == text) return 0;
  const std::wstring written = WriteReproducer(smaller);
  if (!written.empty() && written != file) DeleteFileW(file.c_str());
  Say("  shrunk to " + tgztest::Narrow(written));
  return 0;
}

// The cases run in a worker process, started again with the next seed when one ends in a
// crash or a hang, until the time is spent: a long run goes on past what it finds.
int Supervise(Fuzzer& f, const Options& o, const std::wstring& scratch) {
  const uint32_t seed = o.seed ? o.seed : static_cast<uint32_t>(GetTickCount64() * 2654435761u ^ GetCurrentProcessId());
  wchar_t self[MAX_PATH * 4];
  GetModuleFileNameW(nullptr, self, sizeof(self) / sizeof(self[0]));
  const std::wstring stats = scratch + L"worker-stats.txt";
  const ULONGLONG start = GetTickCount64();
  long cases = 0, failures = 0, rounds = 0;
  for (;;) {
    // Measured from the first round on, so time spent shrinking a crash also comes off what the
    // next worker gets.
    const double left = o.seconds - static_cast<double>(GetTickCount64() - start) / 1000.0;
    if (left < 0.5 || failures >= o.maxFailures || (o.maxCases && cases >= o.maxCases)) break;
    // Each round gets its own seed, or the new worker would run into the same crash again: from
    // seed 100 they are 100, 8019, 15938. Time and failures passed on are what remains of the
    // totals.
    std::wstring command = Quote(self) + L" --worker --stats " + Quote(stats) + L" --seed " +
                           std::to_wstring(seed + 7919u * static_cast<uint32_t>(rounds)) + L" --seconds " +
                           std::to_wstring(left) + L" --max-failures " + std::to_wstring(o.maxFailures - failures) +
                           L" --case-deadline " + std::to_wstring(g_pending.deadlineMs / 1000.0);
    if (o.maxCases) command += L" --cases " + std::to_wstring(o.maxCases - cases);
    // Without its final backslash, which would escape the closing quote.
    if (!o.reproducers.empty()) command += L" --reproducers " + Quote(o.reproducers.substr(0, o.reproducers.size() - 1));
    // A worker that dies without writing its stats must not have the previous round's counts added
    // again; they then stay 0.
    DeleteFileW(stats.c_str());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
      Say("cannot start a worker: error " + std::to_string(GetLastError()));
      return 1;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(pi.hProcess, &status);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    ++rounds;
    std::string counts;
    long c = 0, k = 0;
    if (tgztest::ReadFileBytes(stats, &counts)) std::sscanf(counts.c_str(), "%ld %ld", &c, &k);
    cases += c;
    failures += k;
    // A worker that ended by itself had reached one of its bounds, so no further round is started.
    if (status != 3 && status != 4) break;  // it ran to its end
    const std::size_t line = counts.find('\n');
    std::string written = line == std::string::npos ? std::string() : counts.substr(line + 1);
    while (!written.empty() && (written.back() == '\n' || written.back() == '\r')) written.pop_back();
    // Without a reproducers folder the worker saved no file, so there is nothing to shrink and the
    // loop just goes on.
    if (!written.empty()) ShrinkCrash(f, self, tgztest::Widen(written), scratch, status);
  }
  const double seconds = static_cast<double>(GetTickCount64() - start) / 1000.0;
  char line[256];
  std::snprintf(line, sizeof line, "%s fuzzer: in all %ld cases in %.1f s, %.1f cases/s, %ld failures (%ld worker%s from seed %u)",
                f.name(), cases, seconds, seconds > 0 ? cases / seconds : 0.0, failures, rounds, rounds == 1 ? "" : "s", seed);
  Say(line);
  return failures ? 1 : 0;
}

}  // namespace

// The text must be stored before the start time: a nonzero time tells Die that the text is the
// running case's. Each call also starts the deadline afresh.
void SetPendingCase(const std::string& text) {
  g_pending.text = text;
  g_pending.startedMs = static_cast<LONGLONG>(GetTickCount64());
}

int FuzzMain(Fuzzer& fuzzer, int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  Options o;
  // InitGoogleTest has already taken its own flags out of argv, so Parse sees only what is left.
  if (!Parse(argc, argv, &o)) {
    Say(std::string("usage: ") + argv[0] +
        " [--seed N] [--seconds S] [--cases N] [--max-failures K] [--case-deadline S] [--reproducers DIR]"
        " | --replay FILE|DIR ... | --shrink FILE");
    return 2;
  }
  g_pending.name = fuzzer.name();
  // Replaying leaves the folder empty, so a failing reproducer isn't written out a second time.
  g_pending.folder = o.replay.empty() ? o.reproducers : std::wstring();
  SetUnhandledExceptionFilter(Unhandled);
  // Closing the handle doesn't stop the thread, which runs until the process ends.
  CloseHandle(CreateThread(nullptr, 0, Watchdog, nullptr, 0, nullptr));
  const std::wstring own = tgztest::UseOwnTempFolder();
  if (own.empty()) {
    Say("cannot make the fuzzer's temporary folder");
    return 1;
  }
  g_pending.stats = o.stats;
  // The first mode that applies wins. ReplayAlone and Supervise start this program again to reach
  // Replay and Loop, so their command lines depend on this choice.
  const int status = !o.shrink.empty()   ? ShrinkFile(fuzzer, o.shrink, own)
                     : !o.replay.empty() ? Replay(fuzzer, o.replay)
                     : o.worker          ? Loop(fuzzer, o)
                                         : Supervise(fuzzer, o, own);
  tgztest::RemoveTree(own);
  return status;
}

}  // namespace tgzfuzz
