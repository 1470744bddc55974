// tgzexport_corrupt.dll: a stand-in for a module that writes a wrong archive. Every entry
// point forwards to tgzexport.dll (export forwarders in its .def), except opening an export
// and the job: after the real job answers 0, it flips the first byte of the first non-empty
// file member in the archive and writes the archive back, still a well-formed tar.gz. The
// self-test must notice. One export at a time: it keeps the last file list it was given.
#include <windows.h>
#include <zlib.h>

#include <cstdlib>
#include <string>

#include "tgzexport.h"

namespace {

HMODULE RealModule() { return GetModuleHandleW(L"tgzexport.dll"); }

template <class F>
F Real(const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(RealModule(), name)));
}

const OutputFileListW* g_filesW = nullptr;
const OutputFileListA* g_filesA = nullptr;

bool Inflate(const std::string& gz, std::string* tar) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  char buffer[1 << 16];
  int r;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof(buffer);
    r = inflate(&z, Z_NO_FLUSH);
    tar->append(buffer, sizeof(buffer) - z.avail_out);
  } while (r == Z_OK);
  inflateEnd(&z);
  return r == Z_STREAM_END;
}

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

// Flips the first data byte of the first regular member with data.
void CorruptFirstMember(HANDLE file) {
  std::string gz, tar;
  char buffer[1 << 16];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) gz.append(buffer, got);
  if (!Inflate(gz, &tar)) return;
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
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  DWORD wrote = 0;
  WriteFile(file, out.data(), static_cast<DWORD>(out.size()), &wrote, nullptr);
  SetEndOfFile(file);
}

void Corrupt(HANDLE file) {
  if (file == INVALID_HANDLE_VALUE) return;
  CorruptFirstMember(file);
  CloseHandle(file);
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
    Corrupt(CreateFileW(g_filesW->entries[0]->filePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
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
    Corrupt(CreateFileA(g_filesA->entries[0]->filePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  return code;
}

}  // extern "C"
