#include "options_report.h"

#include <windows.h>

#include <cstdio>

#include "export_driver.h"
#include "tgzexport.h"

#include "text.h"

namespace tgzhost {
namespace {

template <class F>
F Find(HMODULE m, const char* name) {
  auto f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
  if (!f) std::fprintf(stderr, "tgzhost: the module lacks %s\n", name);
  return f;
}

void PrintHex(const unsigned char* bytes, unsigned size) {
  for (unsigned row = 0; row < size; row += 16) {
    std::printf("    %04x ", row);
    for (unsigned i = row; i < row + 16 && i < size; ++i) std::printf(" %02x", bytes[i]);
    std::printf("\n");
  }
}

}  // namespace

int ReportOptions(const std::wstring& dllPath, const std::wstring& folder) {
  HMODULE m = LoadLibraryW(dllPath.c_str());
  if (!m) {
    std::fprintf(stderr, "tgzhost: cannot load the module (error %lu)\n", GetLastError());
    return 1;
  }
  auto initExport = Find<PFN_UXFInitExportFormatW>(m, "UXFInitExportFormatW");
  auto termExport = Find<PFN_UXFTermExportFormatW>(m, "UXFTermExportFormatW");
  auto encode = Find<PFN_UXFEncodeFormatOptionsW>(m, "UXFEncodeFormatOptionsW");
  auto decode = Find<PFN_UXFDecodeFormatOptionsW>(m, "UXFDecodeFormatOptionsW");
  auto release = Find<PFN_UXFFreeFormatOptionsW>(m, "UXFFreeFormatOptionsW");
  int status = 1;
  if (initExport && termExport && encode && decode && release) {
    FormatOptions options = DecodedOptions(folder);
    void* instance = nullptr;
    const OutputFileListW* files = nullptr;
    const int32_t opened = initExport(0, nullptr, 0, &options, &instance, &files);
    FormatOptions* encoded = nullptr;
    FormatOptions* decoded = nullptr;
    uint16_t size = 0;
    if (opened != UXF_OK) {
      std::fprintf(stderr, "tgzhost: could not open the export (code %d)\n", opened);
    } else if (int32_t e = encode(instance, &encoded, &size); e != UXF_OK) {
      std::fprintf(stderr, "tgzhost: UXFEncodeFormatOptionsW answered %d\n", e);
    } else if (int32_t d = decode(instance, &decoded); d != UXF_OK) {
      std::fprintf(stderr, "tgzhost: UXFDecodeFormatOptionsW answered %d\n", d);
    } else {
      std::printf("encoded block (UXFEncodeFormatOptionsW), %u bytes:\n", size);
      PrintHex(reinterpret_cast<const unsigned char*>(encoded), size);
      std::printf("  size %u, folderPath offset %u, compress %u, totalSize %u, path \"%s\"\n", encoded->size,
                  encoded->folderPath.offset, encoded->compress, encoded->totalSize,
                  encoded->folderPath.offset ? Utf8(reinterpret_cast<const wchar_t*>(
                                                   reinterpret_cast<const char*>(encoded) + encoded->folderPath.offset)).c_str()
                                             : "");
      std::printf("decoded record (UXFDecodeFormatOptionsW):\n");
      std::printf("  size %u, folderPath %p -> \"%s\", compress %u, totalSize %u\n", decoded->size,
                  static_cast<const void*>(decoded->folderPath.pointer), Utf8(decoded->folderPath.pointer).c_str(),
                  decoded->compress, decoded->totalSize);
      std::printf("archive path: %s\n", Utf8(files->entries[0]->filePath).c_str());
      status = 0;
    }
    release(0, encoded);
    release(0, decoded);
    if (encoded || decoded) std::printf("both records freed with UXFFreeFormatOptionsW\n");
    if (instance) termExport(instance, 0);
  }
  FreeLibrary(m);
  return status;
}

}  // namespace tgzhost
