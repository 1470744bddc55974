#pragma once
// The tar.gz writer: packs one leaf (a folder with everything below it, or a single file)
// into one gzip member holding a ustar archive. Stands in for an archiver kit: the module
// calls it directly, with the folder that the member names are relative to.
//
// Members: the leaf, then depth first every entry below it (each folder before its
// contents, in the order the folder listing gives), named by their path relative to the
// base folder with '/' separators. A folder's header has typeflag '5' and its name ends
// with '/'; a file's has the regular-file typeflag (a zero byte). A folder link that
// leads back to one of its own ancestors is archived as an empty folder. Each listed
// entry is opened by its exact name (a trailing dot or blank included). Its mode comes
// from the listing; a file's size and time come from the file once it is open, so a file
// link carries its target's and a stale directory entry of a hard link is not believed.
// Times are whole seconds since 1970, rounded down (1969-12-31 23:59:59.5 is -1).
//
// Names: the header's name field holds the name in the system ANSI code page. A name that
// is plain ASCII (the same bytes in every code page) stands there alone, with a GNU
// long-name record ahead when it passes 100 bytes. Every other name gets a PAX record
// with the name in UTF-8, and no long-name record, so that every reader sees one name for
// the member; the name field keeps the ANSI form for readers that know no PAX (the code
// page's default character for what it lacks), cut after a whole character when it
// passes 100 bytes. The PAX record goes to every name outside ASCII, not only to those the
// code page can't carry: a folder and everything below it then come out under one
// spelling of the folder's name in every reader, also when only a child needs UTF-8.
//
// A file's member holds exactly the bytes of one version of it: the file as it is when it
// is opened. Its header, with the size, goes out before its bytes, so a file that changes
// after that fails the whole job with FileChanged: one that ends before the announced
// size, one that holds more (a file that grew fails too: what it gained would be lost),
// and one whose size, write time or change time when its bytes have been read differ from
// those at the open. The change time catches a rewrite in place that keeps the size and puts
// the write time back; only a change within the same tick of the file system's clock as the
// open can't be seen.
#include <windows.h>

namespace tgz::archive {

enum class WriteStatus {
  Ok = 0,
  NothingToArchive,      // empty leaf name, or the leaf does not exist
  ReadFailed,            // a file or folder could not be opened, listed or read
  WriteFailed,           // the output could not be written
  CompressFailed,        // zlib reported an error
  OutOfMemory,
  NameConversionFailed,  // a member name could not be converted to 8 bits
  UnsafeName,            // the leaf name has a ".." component: its members would point
                         // outside the folder they are extracted into
  UnusableName,          // a listed name can't name its own file: it holds '\' or '/', or
                         // its folder lists it twice (both happen with Linux names under Wine)
  HeaderOverflow,        // a size that no header field can hold
  FileChanged,           // a file changed while it was packed: its member would not hold
                         // the bytes of one version of it
};

// Writes the archive of `leafName`, found in `baseFolder`, to `out`, an open file handle
// with write access positioned at its start.
//  baseFolder: absolute path of an existing folder, ending with a backslash; member names
//              are relative to it, so every name begins with leafName.
//  leafName:   the last component of the exported path; may begin with '-' or '@'.
// Memory stays bounded whatever the size of the files or of the tree (it grows only with
// the depth of the tree). Nothing is written to `out` when the leaf can't be found.
WriteStatus WriteTarGz(const wchar_t* baseFolder, const wchar_t* leafName, HANDLE out);

}  // namespace tgz::archive
