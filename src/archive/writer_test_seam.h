#pragma once
// A seam for tests of files that change while they are archived: when set, the hook runs
// for every file after the file is opened and its header is written, just before its
// bytes are read. Process-wide and unguarded: tests set it around a single job. The
// shipped module never sets it.
namespace tgz::archive {

using FileDataHook = void (*)(const wchar_t* path, void* context);
void SetFileDataHook(FileDataHook hook, void* context);

}  // namespace tgz::archive
