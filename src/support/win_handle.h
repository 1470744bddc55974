#pragma once
// Small RAII owners for Win32 handles, and the calls that open and close the module's
// handles. A file handle's "none" is INVALID_HANDLE_VALUE, a find handle's too; other
// kernel handles use null. Every handle the module opens comes from OpenFileHandle or
// StartFind and goes back through CloseFileHandle or EndFind, so the test build can count
// them (support/handle_counts.h); in the shipped build they are the plain Win32 calls.
#include <windows.h>

#if TGZ_TEST_HOOKS
#include "support/handle_counts.h"
#endif

namespace tgz {

#if TGZ_TEST_HOOKS
inline HANDLE CountOpened(HANDLE h) {
  if (h != INVALID_HANDLE_VALUE) NoteHandleOpened();
  return h;
}
inline void CountClosed() { NoteHandleClosed(); }
#else
inline HANDLE CountOpened(HANDLE h) { return h; }
inline void CountClosed() {}
#endif

// CreateFileW without security attributes or template.
inline HANDLE OpenFileHandle(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  return CountOpened(CreateFileW(path, access, share, nullptr, disposition, flags, nullptr));
}
inline BOOL CloseFileHandle(HANDLE h) {
  CountClosed();
  return CloseHandle(h);
}
inline HANDLE StartFind(const wchar_t* pattern, WIN32_FIND_DATAW* data) {
  return CountOpened(FindFirstFileW(pattern, data));
}
inline BOOL EndFind(HANDLE h) {
  CountClosed();
  return FindClose(h);
}

class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(HANDLE h) : h_(h) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  FileHandle(FileHandle&& o) noexcept : h_(o.h_) { o.h_ = INVALID_HANDLE_VALUE; }
  ~FileHandle() { reset(); }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  void reset(HANDLE h = INVALID_HANDLE_VALUE) {
    if (valid()) CloseFileHandle(h_);
    h_ = h;
  }
 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

class FindHandle {
 public:
  FindHandle() = default;
  explicit FindHandle(HANDLE h) : h_(h) {}
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  ~FindHandle() { if (valid()) EndFind(h_); }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

// Runs a function at scope end unless released (commit).
template <class F>
class ScopeExit {
 public:
  explicit ScopeExit(F f) : f_(f) {}
  ScopeExit(const ScopeExit&) = delete;
  ~ScopeExit() { if (armed_) f_(); }
  void release() { armed_ = false; }
 private:
  F f_;
  bool armed_ = true;
};

}  // namespace tgz
