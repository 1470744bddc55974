#pragma once
// The archive path an open export holds against every other open export on the machine:
// in this process, in another copy of the module loaded under another name, and in other
// processes that share the temporary folder, with this module or a later one.
//
// A path is held by a named kernel event, from opening until closing. Its name is a hash
// of the file the path names: the folder resolved to its final path (so that a short
// 8.3 spelling, a junction or another spelling of the temporary folder are one folder),
// the rest normalised as Win32 would take it, in upper case. The event lives in the
// machine-wide namespace ("Global\"), so that a service and a desktop program of one user
// are kept apart too; where that namespace refuses the process (a sandboxed one), in the
// session's. A name that someone else made first only makes the export take the next
// path, so the reservation is as safe as its names can be squatted: nothing is written
// or deleted on its word alone (the archive file is checked on its own handle too).
//
// Why not a handle on the archive file itself that denies other writers: a handle with
// write access would make every host that opens the archive with FILE_SHARE_READ alone
// (a very common way to read a file) fail with a sharing violation while the export is
// open, and one without write access can't become the job's writer without a window in
// which another export could take the path. The event holds the path without a file.
#include <windows.h>

#include "support/win_handle.h"

namespace tgz {

class ArchiveReservation {
 public:
  enum class Result { Held, TakenElsewhere, OutOfMemory };

  ArchiveReservation() = default;
  ArchiveReservation(const ArchiveReservation&) = delete;
  ArchiveReservation& operator=(const ArchiveReservation&) = delete;

  // Holds `path` (absolute), giving up any path held before; TakenElsewhere when another
  // open export holds the file it names (or the name can't be made).
  Result Take(const wchar_t* path);
  void Release() { token_.reset(); }

 private:
  KernelObject token_;
};

}  // namespace tgz
