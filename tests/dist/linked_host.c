/* A host that links against the import library (no GetProcAddress): packs the folder given
 * as the first argument through the Unicode entry points, copies the archive to the second,
 * and checks what a host relies on around it. Prints the module it was bound to. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "tgzexport_imports.h"

static int fail(const char *what) {
  fprintf(stderr, "linked_host: %s\n", what);
  return 1;
}

int main(int argc, char **argv) {
  if (argc != 3) return fail("usage: linked_host FOLDER ARCHIVE");
  wchar_t folder[MAX_PATH], output[MAX_PATH], module[MAX_PATH], type[64];
  MultiByteToWideChar(CP_ACP, 0, argv[1], -1, folder, MAX_PATH);
  MultiByteToWideChar(CP_ACP, 0, argv[2], -1, output, MAX_PATH);

  if (UXFInitializeW(0) != UXF_OK) return fail("UXFInitializeW");
  GetModuleFileNameW(GetModuleHandleW(L"tgzexport.dll"), module, MAX_PATH);
  printf("module: %ls\n", module);
  if (UXFGetVersionW() != UXF_INTERFACE_VERSION) return fail("UXFGetVersionW");
  if (UXFGetContentTypeW(type, 64) != UXF_OK || wcscmp(type, L"application/x-tgz") != 0) return fail("content type");
  const ExportFormatListW *formats = UXFGetExportFormatsW();
  if (!formats || formats->count != 1) return fail("UXFGetExportFormatsW");

  FormatOptions options = {12};
  options.folderPath.pointer = folder;
  options.compress = 1;
  void *instance = NULL;
  const OutputFileListW *files = NULL;
  int32_t code = UXFInitExportFormatW(0, NULL, 0, &options, &instance, &files);
  if (code != UXF_OK) return fail("UXFInitExportFormatW");
  JobRecord job = {sizeof(JobRecord)};
  code = UXFStartJobW(instance, &job);
  if (code != UXF_OK) {
    fprintf(stderr, "linked_host: job answered %d: %ls\n", (int)code, UXFGetErrorTextW(instance));
    return 1;
  }
  wchar_t archive[MAX_PATH];
  wcscpy(archive, files->entries[0]->filePath);
  if (!CopyFileW(archive, output, FALSE)) return fail("copy the archive");
  UXFEndJobW(instance);
  UXFTermExportFormatW(instance, 0);
  if (GetFileAttributesW(archive) != INVALID_FILE_ATTRIBUTES) return fail("closing left the archive");
  UXFTerminateW();
  printf("packed %ls\n", folder);
  return 0;
}
