#include "records/records.h"

#include <windows.h>

namespace tgz {
namespace {

ExportFormatEntryW g_format_entry_w = {28, L"", 0, 1, 0, 0, L"tgz", 0};
ExportFormatEntryA g_format_entry_a = {28, "", 0, 1, 0, 0, "tgz", 0};
const ExportFormatEntryW* const g_format_entries_w[1] = {&g_format_entry_w};
const ExportFormatEntryA* const g_format_entries_a[1] = {&g_format_entry_a};
const ExportFormatListW g_format_list_w = {8, 1, g_format_entries_w};
const ExportFormatListA g_format_list_a = {8, 1, g_format_entries_a};

OutputFileEntryW g_output_entry_w = {26, 1, nullptr, 0, 0, L"*.tgz", L"tgz"};
OutputFileEntryA g_output_entry_a = {26, 1, nullptr, 0, 0, "*.tgz", "tgz"};
const OutputFileEntryW* const g_output_entries_w[1] = {&g_output_entry_w};
const OutputFileEntryA* const g_output_entries_a[1] = {&g_output_entry_a};
const OutputFileListW g_output_list_w = {8, 1, g_output_entries_w};
const OutputFileListA g_output_list_a = {8, 1, g_output_entries_a};

// The lock of the two published paths, created when the module is loaded, and the
// aligned copies of what the fields show.
struct Published {
  CRITICAL_SECTION lock;
  const wchar_t* unicodePath = nullptr;
  const char* ansiPath = nullptr;
  Published() { InitializeCriticalSection(&lock); }
  ~Published() { DeleteCriticalSection(&lock); }
};
Published g_published;

}  // namespace

PublishedPathsLock::PublishedPathsLock() { EnterCriticalSection(&g_published.lock); }
PublishedPathsLock::~PublishedPathsLock() { LeaveCriticalSection(&g_published.lock); }

void PublishUnicodeFilePath(const wchar_t* path) {
  PublishedPathsLock locked;
  g_published.unicodePath = path;
  g_output_entry_w.filePath = path;
}

void WithdrawUnicodeFilePath(const wchar_t* path) {
  PublishedPathsLock locked;
  if (g_published.unicodePath != path) return;
  g_published.unicodePath = nullptr;
  g_output_entry_w.filePath = nullptr;
}

void PublishAnsiFilePath(const char* path) {
  PublishedPathsLock locked;
  g_published.ansiPath = path;
  g_output_entry_a.filePath = path;
}

void WithdrawAnsiFilePath(const char* path) {
  PublishedPathsLock locked;
  if (g_published.ansiPath != path) return;
  g_published.ansiPath = nullptr;
  g_output_entry_a.filePath = nullptr;
}

const ExportFormatListW& UnicodeExportFormatList() { return g_format_list_w; }
const ExportFormatListA& AnsiExportFormatList() { return g_format_list_a; }
const OutputFileListW& UnicodeOutputFileList() { return g_output_list_w; }
const OutputFileListA& AnsiOutputFileList() { return g_output_list_a; }

}  // namespace tgz
