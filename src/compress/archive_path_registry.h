#pragma once
// The archive paths that the open exports of this process hold, so that no two open
// exports share one: exports of folders with the same last component would otherwise
// write the same file, and one job would empty the archive another host has yet to take.
// Module-wide, under its own lock; each export links its own node, so holding a path
// allocates nothing beyond the path itself.

namespace tgz {

struct ArchivePathClaim {
  const wchar_t* path = nullptr;  // the export's archive path while it holds it
  ArchivePathClaim* previous = nullptr;
  ArchivePathClaim* next = nullptr;
};

// The archive path for `leaf` in `folder` (which ends with a backslash), in a new string
// held by `claim` until ReleaseArchivePath: folder + leaf + ".tgz" when no other open
// export holds it, else folder + leaf + "~N.tgz" with the smallest N from 2 that none
// holds. Null when memory runs out (then nothing is held). `claim` holds no path yet.
wchar_t* ClaimArchivePath(const wchar_t* folder, const wchar_t* leaf, ArchivePathClaim* claim);

// Gives up the path `claim` holds, if any; the string stays the caller's to free.
void ReleaseArchivePath(ArchivePathClaim* claim);

}  // namespace tgz
