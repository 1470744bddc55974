#pragma once
// The archive name an open export holds against the other open exports: in this process,
// in another copy of the module loaded under another name, and in other processes on the
// machine, from opening until closing.
//
// In this process a name is claimed in a table of the names its exports hold (so finding
// a free name costs the same however many this process holds); across processes it is
// held by a named kernel event. The event's name is a hash of the archive path: the
// temporary folder resolved to its final path (so that a short 8.3 spelling, a junction or
// another spelling of it are one folder) and the file name, in upper case, since the file
// system ignores case.
//
// The event lives in the machine-wide namespace ("Global\"), so that exports of other
// sessions, users and services see it. A name that is there in any form this process
// can't open (another user's event, a service's, one of a higher integrity level, one
// made with a DACL that grants nothing, a mutex of the same name) is held: the export
// takes the next name. Only a name that isn't there while the namespace won't let this
// process make it, or a namespace that refuses this process altogether (an AppContainer,
// a low-integrity process), sends the export to the session's namespace ("Local\").
//
// Exports that see different namespaces, and earlier releases, which hold no event, can't
// see each other's names. That is why the event is never the proof that a file may be
// written: an export writes and deletes only a file it created itself (archive_file.h).
// The event keeps two exports apart between their openings and jobs, before either has a
// file at the path.
#include <windows.h>

#include <cstdint>

#include "support/win_handle.h"

namespace tgz {

// The temporary folder of one opening, resolved once, with what every candidate name's
// key and final path are made from.
struct ArchiveFolder {
  ArchiveFolder() = default;
  ArchiveFolder(const ArchiveFolder&) = delete;
  ArchiveFolder& operator=(const ArchiveFolder&) = delete;
  ~ArchiveFolder();
  // From the temporary folder `folder` (absolute, ending with a backslash). False only when
  // memory runs out.
  bool Resolve(const wchar_t* folder);
  wchar_t* finalPath = nullptr;  // as the system names it ("\\?\C:\...\"); null when it can't
  uint64_t keyHash[2] = {};      // two hashes of its name in upper case (the final one where known)
};

class ArchiveReservation {
 public:
  enum class Result { Held, TakenElsewhere, NoNamespace, OutOfMemory };

  ArchiveReservation() = default;
  ArchiveReservation(const ArchiveReservation&) = delete;
  ArchiveReservation& operator=(const ArchiveReservation&) = delete;
  ~ArchiveReservation() { Release(); }

  // The first number from `from` on that no export of this process holds for `leaf` in
  // `folder`, claimed for this reservation (any earlier claim and event given up); 0 when
  // every number up to `last` is held here, or memory runs out (`outOfMemory` set).
  unsigned ClaimNext(const ArchiveFolder& folder, const wchar_t* leaf, unsigned from, unsigned last,
                     bool* outOfMemory);
  // Holds the file name `fileName` (the claimed candidate's) across processes. Held, or
  // TakenElsewhere when another export holds it, or NoNamespace when no namespace lets
  // this process make an event (nothing can be held then).
  Result HoldAcrossProcesses(const ArchiveFolder& folder, const wchar_t* fileName);
  // Why the last event could not be made (for NoNamespace's failure detail).
  DWORD refusal() const { return refusal_; }
  // Gives up the claim and the event.
  void Release();

 private:
  uint64_t leafHash_ = 0;
  unsigned number_ = 0;      // the claimed number; 0: none
  KernelObject nameEvent_;   // the event that holds the name across processes
  DWORD refusal_ = ERROR_SUCCESS;
};

}  // namespace tgz
