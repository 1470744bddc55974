#pragma once
// Which leaf names can be archived: every member name begins with the leaf, so a leaf that
// would make a member name absolute or climb out of the folder it is extracted into is
// refused before anything is written.

namespace tgz {

// False for a leaf that begins with '/' or '\', that carries a drive ("C:x"), or that has
// a ".." component ('/' and '\' both separating).
bool IsArchivableLeaf(const wchar_t* leaf);

}  // namespace tgz
