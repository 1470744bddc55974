#include "archive/archive_writer.h"

namespace tgz::archive {

// Placeholder until the writer lands.
WriteStatus WriteTarGz(const wchar_t*, const wchar_t*, HANDLE) { return WriteStatus::NothingToArchive; }

}  // namespace tgz::archive
