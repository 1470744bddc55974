#pragma once
// Seams for tests. Process-wide and unguarded: tests set them around a single job. The
// shipped module never sets them.
#include "archive/entry_status.h"

#include <cstdint>

namespace tgz::archive {

// Files that change while they are archived: the hook runs for every file once the file is
// opened and its header is written, with `offset` 0 just before its bytes are read, and
// again after each read, with the bytes read so far.
using FileDataHook = void (*)(const wchar_t* path, uint64_t offset, void* context);
void SetFileDataHook(FileDataHook hook, void* context);

// Statuses that no real entry has, and files that change after the listing: the hook runs
// for every entry once the listing (or, for the leaf, its attributes) gave its status,
// before a file is opened, and may change the status. A file's size and time are then
// taken from the open file, so only its mode stays as the hook left it.
using EntryStatusHook = void (*)(const wchar_t* path, EntryStatus* status, void* context);
void SetEntryStatusHook(EntryStatusHook hook, void* context);

}  // namespace tgz::archive
