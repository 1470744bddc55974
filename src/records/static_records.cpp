/*
 * Links one export format per character width: list, array of one entry pointer, entry. The
 * leading 8 and 28 are the record sizes asserted in records.h, and each list's count of 1 must
 * match its array.
 */
#include "records/records.h"

namespace tgz {
namespace {

ExportFormatEntryW g_format_entry_w = {28, L"", 0, 1, 0, 0, L"tgz", 0};
ExportFormatEntryA g_format_entry_a = {28, "", 0, 1, 0, 0, "tgz", 0};
const ExportFormatEntryW* const g_format_entries_w[1] = {&g_format_entry_w};
const ExportFormatEntryA* const g_format_entries_a[1] = {&g_format_entry_a};
const ExportFormatListW g_format_list_w = {8, 1, g_format_entries_w};
const ExportFormatListA g_format_list_a = {8, 1, g_format_entries_a};

}  // namespace

const ExportFormatListW& UnicodeExportFormatList() { return g_format_list_w; }
const ExportFormatListA& AnsiExportFormatList() { return g_format_list_a; }

}  // namespace tgz
