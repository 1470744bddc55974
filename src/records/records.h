#pragma once
// The interface records exchanged with the host, as the public header defines them, with
// their byte layouts checked here field by field.
#include <cstddef>

#include "tgzexport.h"

namespace tgz::layout_checks {

static_assert(sizeof(void*) == 4, "the interface is the 32-bit one");

// FormatOptions: 12 bytes
static_assert(sizeof(FormatOptions) == 12);
static_assert(offsetof(FormatOptions, size) == 0);
static_assert(offsetof(FormatOptions, folderPath) == 2);
static_assert(offsetof(FormatOptions, compress) == 6);
static_assert(offsetof(FormatOptions, totalSize) == 10);

// ExportFormatEntry: 28 bytes
template <class E>
constexpr bool CheckExportFormatEntry() {
  static_assert(sizeof(E) == 28);
  static_assert(offsetof(E, size) == 0);
  static_assert(offsetof(E, text) == 2);
  static_assert(offsetof(E, hostValue6) == 6);
  static_assert(offsetof(E, hostValue10) == 10);
  static_assert(offsetof(E, hostValue14) == 14);
  static_assert(offsetof(E, hostValue18) == 18);
  static_assert(offsetof(E, extension) == 22);
  static_assert(offsetof(E, hostValue26) == 26);
  return true;
}
static_assert(CheckExportFormatEntry<ExportFormatEntryW>());
static_assert(CheckExportFormatEntry<ExportFormatEntryA>());

// OutputFileEntry: 26 bytes
template <class E>
constexpr bool CheckOutputFileEntry() {
  static_assert(sizeof(E) == 26);
  static_assert(offsetof(E, size) == 0);
  static_assert(offsetof(E, hostValue2) == 2);
  static_assert(offsetof(E, filePath) == 6);
  static_assert(offsetof(E, hostValue10) == 10);
  static_assert(offsetof(E, hostValue14) == 14);
  static_assert(offsetof(E, fileFilter) == 18);
  static_assert(offsetof(E, extension) == 22);
  return true;
}
static_assert(CheckOutputFileEntry<OutputFileEntryW>());
static_assert(CheckOutputFileEntry<OutputFileEntryA>());

// ExportFormatList and OutputFileList: 8 bytes
template <class L>
constexpr bool CheckList() {
  static_assert(sizeof(L) == 8);
  static_assert(offsetof(L, size) == 0);
  static_assert(offsetof(L, count) == 2);
  static_assert(offsetof(L, entries) == 4);
  return true;
}
static_assert(CheckList<ExportFormatListW>() && CheckList<ExportFormatListA>());
static_assert(CheckList<OutputFileListW>() && CheckList<OutputFileListA>());

// JobRecord: 138 bytes, service N at offset N
static_assert(sizeof(JobRecord) == UXF_JOB_RECORD_SIZE);
static_assert(offsetof(JobRecord, size) == 0);
static_assert(offsetof(JobRecord, context) == 2);
static_assert(offsetof(JobRecord, jobValue) == 6);
static_assert(offsetof(JobRecord, services) == 10);

}  // namespace tgz::layout_checks

namespace tgz {

constexpr uint16_t kFormatOptionsFixedSize = 12;

// The module's static records, alive as long as the module. Only the filePath of the
// two OutputFileEntry records changes: it shows the archive of the export opened last,
// shared by all exports of the process.
const ExportFormatListW& UnicodeExportFormatList();
const ExportFormatListA& AnsiExportFormatList();
const OutputFileListW& UnicodeOutputFileList();
const OutputFileListA& AnsiOutputFileList();

// The published filePath fields sit at offset 6 of packed records, so they are never the
// target of a locked operation: every writer goes through these, under one lock, with
// plain stores. Which path each field shows is kept in an aligned copy beside it, and a
// withdrawal compares with that copy: it clears the field only while it shows `path`.
void PublishUnicodeFilePath(const wchar_t* path);
void WithdrawUnicodeFilePath(const wchar_t* path);
void PublishAnsiFilePath(const char* path);
void WithdrawAnsiFilePath(const char* path);

// Holds the lock of the published paths (it may be taken again on the same thread): the
// adapter holds it while the Unicode export opens and it copies the path that this very
// export published, so that no other thread's export is published in between.
class PublishedPathsLock {
 public:
  PublishedPathsLock();
  ~PublishedPathsLock();
  PublishedPathsLock(const PublishedPathsLock&) = delete;
  PublishedPathsLock& operator=(const PublishedPathsLock&) = delete;
};

}  // namespace tgz
