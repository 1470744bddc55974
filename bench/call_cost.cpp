// call_cost: what single Win32 calls cost in this process, one kind at a time, so that a
// check an export makes can be priced before it is added (under Wine some are answered
// inside the process, others by the server or by another process).
//
//   call_cost FILE [--count N]
//
// FILE is any existing file (opened for reading, shared). Each kind is called N times
// (default 2000) after 20 untimed calls; the median and mean of one call are printed in
// microseconds, one line a kind: "NAME: median M us, mean A us (N calls)".
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Microseconds per tick of QueryPerformanceCounter. wmain must set it before the first Measure,
// since at 0 every printed figure would be 0.
double g_tick_us = 0;

// One row of the table in wmain. `before` and `after` may be empty and are tested before use;
// `call` is invoked untested, so each row must supply it.
struct Kind {
  const char* name;
  std::function<bool(int)> call;       // the timed call; false when it failed
  std::function<void(int)> before;     // untimed set-up of call i
  std::function<void(int)> after;      // untimed clean-up of call i
};

// Runs one kind and prints its line, stopping at the first failed call. Needs count of at least 1,
// or the median below would index an empty vector. The warm-up passes -1 to -20 as i, which keeps
// its event names and handle slot apart from those of the timed calls, numbered from 0.
bool Measure(const Kind& k, int count) {
  for (int i = 0; i < 20; ++i) {
    if (k.before) k.before(-1 - i);
    if (!k.call(-1 - i)) {
      // Printed ahead of the clean-up, whose CloseHandle could replace the last error.
      std::printf("%s: failed, error %lu\n", k.name, GetLastError());
      if (k.after) k.after(-1 - i);
      return false;
    }
    if (k.after) k.after(-1 - i);
  }
  std::vector<double> us;
  // Reserved up front so that the vector never reallocates between timed calls.
  us.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    if (k.before) k.before(i);
    LARGE_INTEGER t0, t1;
    QueryPerformanceCounter(&t0);
    const bool ok = k.call(i);
    QueryPerformanceCounter(&t1);
    // Runs even when the call failed, because a failed call may still have stored a handle:
    // CreateEventW hands one back for a name that already exists.
    if (k.after) k.after(i);
    if (!ok) {
      std::printf("%s: failed, error %lu\n", k.name, GetLastError());
      return false;
    }
    us.push_back(static_cast<double>(t1.QuadPart - t0.QuadPart) * g_tick_us);
  }
  double sum = 0;
  for (double v : us) sum += v;
  // Only the middle element has to be in place, so a full sort is not needed. For an even count
  // this is the upper of the two middle values: with 2000 calls, index 1000, the 1001st smallest.
  std::nth_element(us.begin(), us.begin() + count / 2, us.end());
  std::printf("%s: median %.2f us, mean %.2f us (%d calls)\n", k.name, us[static_cast<size_t>(count / 2)], sum / count, count);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int count = 2000;
  const wchar_t* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::wstring(argv[i]) == L"--count" && i + 1 < argc) count = _wtoi(argv[++i]);
    else if (!file) file = argv[i];
    else file = nullptr, count = 0;
  }
  // Text that _wtoi cannot read gives 0 and is refused here too.
  if (!file || count < 1) {
    std::fputs("usage: call_cost FILE [--count N]\n", stderr);
    return 2;
  }
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  // At 10,000,000 ticks a second this is 0.1, so a call of 25 ticks counts as 2.5 us.
  g_tick_us = 1e6 / static_cast<double>(frequency.QuadPart);
  const DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // Stays open for the whole run: the by-handle kinds query it while other kinds open the same
  // file again.
  HANDLE h = CreateFileW(file, GENERIC_READ, shareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "call_cost: cannot open the file, error %lu\n", GetLastError());
    return 1;
  }
  // The process id in the event names keeps two runs at the same time from meeting each other's
  // events.
  const std::wstring pid = std::to_wstring(GetCurrentProcessId());
  const std::wstring held = L"Local\\call-cost-held-" + pid;
  // Held until the end, because a named event disappears with its last handle and the "name that
  // exists" kinds rely on it.
  HANDLE heldEvent = CreateEventW(nullptr, TRUE, FALSE, held.c_str());
  std::vector<HANDLE> made(static_cast<size_t>(count) + 1, nullptr);
  // With count 2000, call 7 uses made[7] and all warm-up calls share made[2000]. One spare is
  // enough, as each warm-up call's handle is closed before the next begins.
  auto slot = [&](int i) -> HANDLE& { return made[i < 0 ? static_cast<size_t>(count) : static_cast<size_t>(i)]; };
  // Clearing the slot prevents a second close and leaves it empty for the next kind, which reuses
  // the same array.
  auto closeSlot = [&](int i) {
    if (slot(i)) CloseHandle(slot(i));
    slot(i) = nullptr;
  };
  auto fresh = [&](int i) { return L"Local\\call-cost-" + pid + L"-" + std::to_wstring(i); };

  // The lambdas capture wmain's locals by reference, so the table must not outlive them.
  const std::vector<Kind> kinds = {
      {"GetFileInformationByHandle", [&](int) { BY_HANDLE_FILE_INFORMATION i; return GetFileInformationByHandle(h, &i) != 0; }, {}, {}},
      {"GetFileInformationByHandleEx(FileBasicInfo)",
       [&](int) { FILE_BASIC_INFO i; return GetFileInformationByHandleEx(h, FileBasicInfo, &i, sizeof i) != 0; }, {}, {}},
      {"GetFileInformationByHandleEx(FileStandardInfo)",
       [&](int) { FILE_STANDARD_INFO i; return GetFileInformationByHandleEx(h, FileStandardInfo, &i, sizeof i) != 0; }, {}, {}},
      {"GetFileSizeEx", [&](int) { LARGE_INTEGER s; return GetFileSizeEx(h, &s) != 0; }, {}, {}},
      {"GetFileTime", [&](int) { FILETIME w; return GetFileTime(h, nullptr, nullptr, &w) != 0; }, {}, {}},
      {"GetFileType", [&](int) { return GetFileType(h) == FILE_TYPE_DISK; }, {}, {}},
      {"GetFileAttributesW", [&](int) { return GetFileAttributesW(file) != INVALID_FILE_ATTRIBUTES; }, {}, {}},
      {"GetFileAttributesExW", [&](int) { WIN32_FILE_ATTRIBUTE_DATA d; return GetFileAttributesExW(file, GetFileExInfoStandard, &d) != 0; }, {}, {}},
      {"GetTempPathW", [&](int) { wchar_t b[MAX_PATH + 1]; return GetTempPathW(MAX_PATH + 1, b) != 0; }, {}, {}},
      {"CreateFileW (open for reading; close untimed)",
       [&](int i) { slot(i) = CreateFileW(file, GENERIC_READ, shareAll, nullptr, OPEN_EXISTING, 0, nullptr);
                    // CreateFileW reports failure with INVALID_HANDLE_VALUE; storing null instead
                    // lets closeSlot skip it.
                    if (slot(i) == INVALID_HANDLE_VALUE) slot(i) = nullptr;
                    return slot(i) != nullptr; }, {}, closeSlot},
      {"CloseHandle (of an open file)", [&](int i) { const BOOL ok = CloseHandle(slot(i)); slot(i) = nullptr; return ok != 0; },
       [&](int i) { slot(i) = CreateFileW(file, GENERIC_READ, shareAll, nullptr, OPEN_EXISTING, 0, nullptr); }, {}},
      {"CreateEventW (a new name; close untimed)",
       [&](int i) { slot(i) = CreateEventW(nullptr, TRUE, FALSE, fresh(i).c_str()); return slot(i) && GetLastError() != ERROR_ALREADY_EXISTS; },
       {}, closeSlot},
      {"CreateEventW (a name that exists; close untimed)",
       [&](int i) { slot(i) = CreateEventW(nullptr, TRUE, FALSE, held.c_str()); return slot(i) && GetLastError() == ERROR_ALREADY_EXISTS; },
       {}, closeSlot},
      {"OpenEventW(SYNCHRONIZE) (a name that exists; close untimed)",
       [&](int i) { slot(i) = OpenEventW(SYNCHRONIZE, FALSE, held.c_str()); return slot(i) != nullptr; }, {}, closeSlot},
      {"OpenEventW(SYNCHRONIZE) (a missing name)",
       [&](int i) { return !OpenEventW(SYNCHRONIZE, FALSE, fresh(i).c_str()) && GetLastError() == ERROR_FILE_NOT_FOUND; }, {}, {}},
      {"GetHandleInformation", [&](int) { DWORD f; return GetHandleInformation(h, &f) != 0; }, {}, {}},
      {"GetVolumeInformationByHandleW (serial only)",
       [&](int) { DWORD serial; return GetVolumeInformationByHandleW(h, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0) != 0; }, {}, {}},
  };
  bool ok = heldEvent != nullptr;
  // Measure stands left of && so that one failed kind does not keep the later ones from being
  // measured.
  for (const Kind& k : kinds) ok = Measure(k, count) && ok;
  CloseHandle(heldEvent);
  CloseHandle(h);
  return ok ? 0 : 1;
}
