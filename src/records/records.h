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

// The module's static records, alive as long as the module and never changed.
const ExportFormatListW& UnicodeExportFormatList();
const ExportFormatListA& AnsiExportFormatList();

// The file list that one export hands its host: its own, from opening until the export is
// closed, so that exports on other threads neither change nor release it. The list, its
// array of one entry pointer and the entry point into this object, which therefore never
// moves; `entry.filePath` names the export's archive (null until there is one).
template <class Entry, class List, class Char>
struct OutputFiles {
  OutputFiles(const Char* filter, const Char* extension)
      : entry{26, 1, nullptr, 0, 0, filter, extension}, entries{&entry}, list{8, 1, entries} {}
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;

  Entry entry;
  const Entry* entries[1];
  List list;
};
struct OutputFilesW : OutputFiles<OutputFileEntryW, OutputFileListW, wchar_t> {
  OutputFilesW() : OutputFiles(L"*.tgz", L"tgz") {}
};
struct OutputFilesA : OutputFiles<OutputFileEntryA, OutputFileListA, char> {
  OutputFilesA() : OutputFiles("*.tgz", "tgz") {}
};

}  // namespace tgz
