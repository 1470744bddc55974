#pragma once
// The tar.gz writer: packs one leaf (a folder with everything below it, or a single file)
// into one gzip member holding a ustar archive. Stands in for an archiver kit: the module
// calls it directly, with the folder that the member names are relative to.
#include <windows.h>

namespace tgz::archive {

enum class WriteStatus {
  Ok = 0,
  NothingToArchive,   // empty leaf name, or the leaf does not exist
  ReadFailed,         // a file or folder could not be opened, listed or read
  WriteFailed,        // the output could not be written
  CompressFailed,     // zlib reported an error
  OutOfMemory,
};

// Writes the archive of `leafName`, found in `baseFolder`, to `out`, an open file handle
// with write access positioned at its start.
//  baseFolder: absolute path of an existing folder, ending with a backslash; member names
//              are relative to it, so every name begins with leafName.
//  leafName:   the last component of the exported path; may begin with '-' or '@'.
// Memory stays bounded whatever the size of the files or of the tree.
WriteStatus WriteTarGz(const wchar_t* baseFolder, const wchar_t* leafName, HANDLE out);

}  // namespace tgz::archive
