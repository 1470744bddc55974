#pragma once
// The owner of one Win32 handle, and the calls that open the module's handles. What
// "none" means and how a handle is closed differ by kind, so each kind has its traits:
// a file handle (CreateFileW) is closed with CloseHandle and is none when it is
// INVALID_HANDLE_VALUE or null; a find handle (FindFirstFileW) is closed with FindClose
// and is none when it is INVALID_HANDLE_VALUE. Every handle the module opens comes from
// OpenFileHandle, StartFind or CreateNamedEvent and is closed by its owner, so the test build can count
// openings and closings (support/handle_counts.h); the shipped build makes the plain
// Win32 calls. The trace file alone is opened and closed outside the counts.
#include <windows.h>

#if TGZ_TEST_HOOKS
#include "support/handle_counts.h"
#endif

namespace tgz {

// A closing counts only when the call closed the handle: one that failed left it open (or
// it was never a handle of ours), and the counts must show that.
#if TGZ_TEST_HOOKS
inline HANDLE CountOpened(HANDLE h) {
  if (h != INVALID_HANDLE_VALUE) NoteHandleOpened();
  return h;
}
inline void CountClosed(BOOL closed) {
  if (closed) NoteHandleClosed();
}
#else
inline HANDLE CountOpened(HANDLE h) { return h; }
inline void CountClosed(BOOL) {}
#endif

struct FileHandleTraits {
  static HANDLE None() { return INVALID_HANDLE_VALUE; }
  static bool IsNone(HANDLE h) { return h == INVALID_HANDLE_VALUE || h == nullptr; }
  static void Close(HANDLE h) { CountClosed(CloseHandle(h)); }
};

struct FindHandleTraits {
  static HANDLE None() { return INVALID_HANDLE_VALUE; }
  static bool IsNone(HANDLE h) { return h == INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { CountClosed(FindClose(h)); }
};

// A kernel object made by name (an event): closed with CloseHandle, none when null.
struct KernelObjectTraits {
  static HANDLE None() { return nullptr; }
  static bool IsNone(HANDLE h) { return h == nullptr; }
  static void Close(HANDLE h) { FileHandleTraits::Close(h); }
};

// A file of the diagnostics (the trace): closed like any file handle, but outside the
// counts, since the diagnostics change no count a test watches.
struct UncountedFileHandleTraits {
  static HANDLE None() { return INVALID_HANDLE_VALUE; }
  static bool IsNone(HANDLE h) { return FileHandleTraits::IsNone(h); }
  static void Close(HANDLE h) { CloseHandle(h); }
};

// Owns one handle of the kind `Traits` describes and closes it when it goes.
template <class Traits>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& o) noexcept : h_(o.h_) { o.h_ = Traits::None(); }
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    if (this != &o) {
      reset(o.h_);
      o.h_ = Traits::None();
    }
    return *this;
  }
  ~UniqueHandle() { reset(); }

  HANDLE get() const { return h_; }
  bool valid() const { return !Traits::IsNone(h_); }
  // Closes the handle held (if any) and holds `h` instead.
  void reset(HANDLE h = Traits::None()) {
    if (valid()) Traits::Close(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = Traits::None();
};

using FileHandle = UniqueHandle<FileHandleTraits>;
using FindHandle = UniqueHandle<FindHandleTraits>;
using KernelObject = UniqueHandle<KernelObjectTraits>;
using UncountedFileHandle = UniqueHandle<UncountedFileHandleTraits>;

// CreateFileW without security attributes or template.
inline FileHandle OpenFileHandle(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  return FileHandle(CountOpened(CreateFileW(path, access, share, nullptr, disposition, flags, nullptr)));
}
// FindFirstFileW: the handle goes on with FindNextFileW on `data`.
inline FindHandle StartFind(const wchar_t* pattern, WIN32_FIND_DATAW* data) {
  return FindHandle(CountOpened(FindFirstFileW(pattern, data)));
}

// CreateEventW of a named, manual-reset event without security attributes. `existed` is
// set when the name was taken already (the handle then opens that object).
inline KernelObject CreateNamedEvent(const wchar_t* name, bool* existed) {
  SetLastError(ERROR_SUCCESS);
  HANDLE h = CreateEventW(nullptr, TRUE, FALSE, name);
  *existed = h && GetLastError() == ERROR_ALREADY_EXISTS;
  if (h) CountOpened(h);
  return KernelObject(h);
}

}  // namespace tgz
