// tgz_pack BASE LEAF OUT: writes the archive of LEAF (found in the folder BASE) to OUT
// with the archive writer alone, for the Linux-side interoperability tests. Exit status:
// the writer's status (0 when the archive was written), 100 for bad usage.
#include <windows.h>

#include <cstdio>

#include "archive/archive_writer.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fputs("usage: tgz_pack BASE\\ LEAF OUT.tgz\n", stderr);
    return 100;
  }
  HANDLE out = CreateFileW(argv[3], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "tgz_pack: cannot create the archive (error %lu)\n", GetLastError());
    return 100;
  }
  const auto status = tgz::archive::WriteTarGz(argv[1], argv[2], out);
  CloseHandle(out);
  return static_cast<int>(status);
}
