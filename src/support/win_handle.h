#pragma once
// Small RAII owners for Win32 handles. A file handle's "none" is INVALID_HANDLE_VALUE,
// a find handle's too; other kernel handles use null.
#include <windows.h>

namespace tgz {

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
    if (valid()) CloseHandle(h_);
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
  ~FindHandle() { if (valid()) FindClose(h_); }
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
