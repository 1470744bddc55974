#pragma once
// Which leaf names can be archived: every member name begins with the leaf, and the
// archive is named after it in the temporary folder, so a leaf that would make a member
// name absolute, climb out of the folder it is extracted into, or make the archive's name
// lead elsewhere than to a file of its own there, is refused before anything is written.

#include "archive/archive_writer.h"

namespace tgz {

// False for a leaf that holds '/' or '\' (Windows separates at both, so the archive would
// land in another folder), that holds ':' (a drive, "C:x", or a stream: "a:b" would make
// the archive the stream "b.tgz" of a file "a", which may be someone else's), that is "..",
// or that is a name Windows reserves for a device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1
// to LPT9, and COM and LPT with a superscript one, two or three, in any case, with any
// extension and any trailing dots or blanks), which the archive's name would open instead
// of a file.
bool IsArchivableLeaf(const wchar_t* leaf);

// Whether `leaf` is there in `baseFolder`, looked up as the writer looks it up: Ok,
// NothingToArchive (with a failure detail) when it isn't, or OutOfMemory. Lets the
// export check the leaf before it opens its archive for writing.
archive::WriteStatus FindLeaf(const wchar_t* baseFolder, const wchar_t* leaf);

}  // namespace tgz
