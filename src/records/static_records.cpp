#include "records/records.h"

#include <windows.h>

#include "support/module_lock.h"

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
  ModuleLock lock;
  const wchar_t* unicodePath = nullptr;
  const char* ansiPath = nullptr;
};
Published g_published;

}  // namespace

PublishedPathsLock::PublishedPathsLock() { g_published.lock.Enter(); }
PublishedPathsLock::~PublishedPathsLock() { g_published.lock.Leave(); }

namespace {

// Sets the field and its aligned copy under the lock; clears both only while they still
// show `path` (another export may have published its own since).
template <class Char, class Entry>
void Publish(const Char*& shown, Entry& entry, const Char* path) {
  PublishedPathsLock locked;
  shown = path;
  entry.filePath = path;
}

template <class Char, class Entry>
void Withdraw(const Char*& shown, Entry& entry, const Char* path) {
  PublishedPathsLock locked;
  if (shown != path) return;
  shown = nullptr;
  entry.filePath = nullptr;
}

}  // namespace

void PublishUnicodeFilePath(const wchar_t* path) { Publish(g_published.unicodePath, g_output_entry_w, path); }
void WithdrawUnicodeFilePath(const wchar_t* path) { Withdraw(g_published.unicodePath, g_output_entry_w, path); }
void PublishAnsiFilePath(const char* path) { Publish(g_published.ansiPath, g_output_entry_a, path); }
void WithdrawAnsiFilePath(const char* path) { Withdraw(g_published.ansiPath, g_output_entry_a, path); }

const ExportFormatListW& UnicodeExportFormatList() { return g_format_list_w; }
const ExportFormatListA& AnsiExportFormatList() { return g_format_list_a; }
const OutputFileListW& UnicodeOutputFileList() { return g_output_list_w; }
const OutputFileListA& AnsiOutputFileList() { return g_output_list_a; }

}  // namespace tgz
