// tgzexport_corrupt.dll: a stand-in for a module that writes a wrong archive. Every entry
// point forwards to tgzexport.dll (export forwarders in its .def), except opening an export
// and the job: after the real job answers 0, it flips the first byte of the first non-empty
// file member in the archive and writes the archive back, still a well-formed tar.gz. The
// self-test must notice. One export at a time: it keeps the last file list it was given.
#include <windows.h>
#include <zlib.h>

#include <cstdlib>
#include <string>

#include "tar_gz_reader.h"
#include "tgzexport.h"

namespace {

HMODULE RealModule() { return GetModuleHandleW(L"tgzexport.dll"); }

template <class F>
F Real(const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(RealModule(), name)));
}

const OutputFileListW* g_filesW = nullptr;
const OutputFileListA* g_filesA = nullptr;

std::string Deflate(const std::string& tar) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string gz(deflateBound(&z, static_cast<uLong>(tar.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(tar.data()));
  z.avail_in = static_cast<uInt>(tar.size());
  z.next_out = reinterpret_cast<Bytef*>(&gz[0]);
  z.avail_out = static_cast<uInt>(gz.size());
  deflate(&z, Z_FINISH);
  gz.resize(z.total_out);
  deflateEnd(&z);
  return gz;
}

// Flips the first data byte of the first regular member with data, in the archive at `path`.
void CorruptFirstMember(const std::wstring& path) {
  tgzread::TgzContent archive = tgzread::ReadTgz(path);
  if (!archive.error.empty()) return;
  std::string& tar = archive.tar;
  for (size_t at = 0; at + 512 <= tar.size();) {
    const char type = tar[at + 156];
    const unsigned long size = std::strtoul(tar.substr(at + 124, 12).c_str(), nullptr, 8);
    if ((type == '0' || type == '\0') && size > 0 && tar[at] != '\0') {
      tar[at + 512] = static_cast<char>(tar[at + 512] ^ 0x20);
      break;
    }
    at += 512 + (size + 511) / 512 * 512;
  }
  const std::string out = Deflate(tar);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD wrote = 0;
  WriteFile(file, out.data(), static_cast<DWORD>(out.size()), &wrote, nullptr);
  CloseHandle(file);
}

std::wstring FromAnsi(const char* s) {
  const int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 1), L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, s, -1, &out[0], n);
  out.resize(wcslen(out.c_str()));
  return out;
}

}  // namespace

extern "C" {

int32_t __stdcall CorruptInitExportFormatW(uint32_t a, const void* init, uint32_t c,
                                                                  const FormatOptions* options, void** instance,
                                                                  const OutputFileListW** files) {
  const int32_t code = Real<PFN_UXFInitExportFormatW>("UXFInitExportFormatW")(a, init, c, options, instance, files);
  g_filesW = files ? *files : nullptr;
  return code;
}

int32_t __stdcall CorruptStartJobW(void* instance, const JobRecord* job) {
  const int32_t code = Real<PFN_UXFStartJobW>("UXFStartJobW")(instance, job);
  if (code == UXF_OK && g_filesW && g_filesW->count > 0)
    CorruptFirstMember(g_filesW->entries[0]->filePath);
  return code;
}

int32_t __stdcall CorruptInitExportFormat(uint32_t a, const void* init, uint32_t c,
                                                                 const FormatOptions* options, void** handle,
                                                                 const OutputFileListA** files) {
  const int32_t code = Real<PFN_UXFInitExportFormat>("UXFInitExportFormat")(a, init, c, options, handle, files);
  g_filesA = files ? *files : nullptr;
  return code;
}

int32_t __stdcall CorruptStartJob(void* handle, const JobRecord* job) {
  const int32_t code = Real<PFN_UXFStartJob>("UXFStartJob")(handle, job);
  if (code == UXF_OK && g_filesA && g_filesA->count > 0)
    CorruptFirstMember(FromAnsi(g_filesA->entries[0]->filePath));
  return code;
}

}  // extern "C"
