#include "options_report.h"

#include <windows.h>

#include <cstdio>

#include "debug_output.h"
#include "export_driver.h"
#include "output.h"
#include "tgzexport.h"

#include "text.h"

namespace tgzhost {
namespace {

// Prints an error for a missing name but lets the caller go on, so one run reports every missing
// entry point, not just the first.
template <class F>
F Find(HMODULE m, const char* name) {
  auto f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
  if (!f) PrintError("tgzhost: the module lacks %s: %s\n", name, SystemError(GetLastError()).c_str());
  return f;
}

// Prints 16 bytes a row after the row's offset: 20 bytes give row 0000 with 16 and row 0010 with
// 4.
void PrintHex(const unsigned char* bytes, unsigned size) {
  for (unsigned row = 0; row < size; row += 16) {
    std::string line;
    char hex[16];
    std::snprintf(hex, sizeof(hex), "    %04x ", row);
    line += hex;
    for (unsigned i = row; i < row + 16 && i < size; ++i) {
      std::snprintf(hex, sizeof(hex), " %02x", bytes[i]);
      line += hex;
    }
    Write(Stream::kOut, line + "\n");
  }
}

}  // namespace

int ReportOptions(const std::wstring& dllPath, const std::wstring& folder) {
  HMODULE m = LoadLibraryW(dllPath.c_str());
  if (!m) {
    PrintError("tgzhost: could not load the module %s: %s\n", Utf8(dllPath).c_str(), SystemError(GetLastError()).c_str());
    return kExitNoModule;
  }
  auto initExport = Find<PFN_UXFInitExportFormatW>(m, "UXFInitExportFormatW");
  auto termExport = Find<PFN_UXFTermExportFormatW>(m, "UXFTermExportFormatW");
  auto errorText = Find<PFN_UXFGetErrorTextW>(m, "UXFGetErrorTextW");
  auto encode = Find<PFN_UXFEncodeFormatOptionsW>(m, "UXFEncodeFormatOptionsW");
  auto decode = Find<PFN_UXFDecodeFormatOptionsW>(m, "UXFDecodeFormatOptionsW");
  auto release = Find<PFN_UXFFreeFormatOptionsW>(m, "UXFFreeFormatOptionsW");
  int status = 1;
  if (initExport && termExport && errorText && encode && decode && release) {
    DebugOutputCapture details;
    FormatOptions options = DecodedOptions(folder);
    void* instance = nullptr;
    const OutputFileListW* files = nullptr;
    const int32_t opened = initExport(0, nullptr, 0, &options, &instance, &files);
    FormatOptions* encoded = nullptr;
    FormatOptions* decoded = nullptr;
    uint16_t size = 0;
    int32_t failed = UXF_OK;
    const char* step = nullptr;
    if (opened != UXF_OK) {
      failed = opened, step = "open the export";
    } else if (int32_t e = encode(instance, &encoded, &size); e != UXF_OK) {
      failed = e, step = "encode the settings (UXFEncodeFormatOptionsW)";
    } else if (int32_t d = decode(instance, &decoded); d != UXF_OK) {
      failed = d, step = "decode the settings (UXFDecodeFormatOptionsW)";
    } else {
      Print("encoded block (UXFEncodeFormatOptionsW), %u bytes:\n", size);
      PrintHex(reinterpret_cast<const unsigned char*>(encoded), size);
      Print("  size %u, folderPath offset %u, compress %u, totalSize %u, path \"%s\"\n", encoded->size,
            encoded->folderPath.offset, encoded->compress, encoded->totalSize,
            encoded->folderPath.offset ? Utf8(reinterpret_cast<const wchar_t*>(
                                             reinterpret_cast<const char*>(encoded) + encoded->folderPath.offset)).c_str()
                                       : "");
      Print("decoded record (UXFDecodeFormatOptionsW):\n");
      Print("  size %u, folderPath %p -> \"%s\", compress %u, totalSize %u\n", decoded->size,
            static_cast<const void*>(decoded->folderPath.pointer), Utf8(decoded->folderPath.pointer).c_str(),
            decoded->compress, decoded->totalSize);
      Print("archive path: %s\n", Utf8(files->entries[0]->filePath).c_str());
      status = 0;
    }
    if (step) {
      PackResult failure;
      failure.step = step;
      failure.code = failed;
      if (instance) failure.errorText = errorText(instance);
      PrintError("tgzhost: %s\n", DescribeFailure(failure).c_str());
      for (const std::wstring& line : details.Details()) PrintError("  %s\n", Utf8(line).c_str());
    }
    release(0, encoded);
    release(0, decoded);
    if (encoded || decoded) Print("both records freed with UXFFreeFormatOptionsW\n");
    if (instance) termExport(instance, 0);
  }
  FreeLibrary(m);
  return status;
}

}  // namespace tgzhost
