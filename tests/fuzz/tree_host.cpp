// The host side of the folder-tree fuzzer (tree_fuzz.py): packs folders through the module
// as tgzhost does, one request a line on stdin, and answers each with what the project's
// tar.gz reader finds in the archive, one line of JSON on stdout.
//
//   request:  unicode|ansi TAB folder TAB archive     (UTF-8 Windows paths)
//   answer:   {"code":N,"step":"...","error":"...","reader":"...","members":[
//               {"name":"<hex>","utf8":0|1,"type":N,"size":N,"mtime":N,"crc":N}, ...]}
//
// The module is loaded for each request and unloaded again, as tgzhost does.
#include <windows.h>
#include <zlib.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "../../tools/tgzhost/export_driver.h"
#include "../../tools/tgzhost/text.h"
#include "hex_text.h"
#include "tar_gz_reader.h"

namespace {

using tgzfuzz::Hex;

// A JSON string of UTF-8 text, control characters escaped.
std::string Quoted(const std::string& text) {
  std::string s = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') s += '\\', s += static_cast<char>(c);
    else if (c < 0x20) {
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04x", c);
      s += u;
    } else s += static_cast<char>(c);
  }
  return s + "\"";
}

std::string Answer(const std::wstring& dll, const std::string& line) {
  const std::size_t a = line.find('\t'), b = line.find('\t', a + 1);
  if (a == std::string::npos || b == std::string::npos) return "{\"code\":-100,\"step\":\"read the request\"}";
  tgzhost::PackRequest request;
  request.dllPath = dll;
  request.folder = tgzhost::FromUtf8(line.substr(a + 1, b - a - 1));
  request.output = tgzhost::FromUtf8(line.substr(b + 1));
  DeleteFileW(request.output.c_str());
  tgzhost::PackResult result;
  const bool packed = line.compare(0, a, "ansi") == 0 ? tgzhost::PackWithAnsiEntryPoints(request, &result)
                                                       : tgzhost::PackWithUnicodeEntryPoints(request, &result);
  std::string out = "{\"code\":" + std::to_string(packed ? 0 : result.code) + ",\"step\":" + Quoted(result.step) +
                    ",\"error\":" + Quoted(tgzhost::Utf8(result.errorText));
  if (packed) {
    const tgzread::TgzContent content = tgzread::ReadTgz(request.output);
    out += ",\"reader\":" + Quoted(content.error) + ",\"members\":[";
    bool first = true;
    for (const tgzread::ResolvedMember& m : tgzread::ResolveNames(content)) {
      const uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size()));
      out += std::string(first ? "" : ",") + "{\"name\":\"" + Hex(m.name) + "\",\"utf8\":" + (m.utf8Name ? "1" : "0") +
             ",\"type\":" + std::to_string(static_cast<unsigned char>(m.type)) + ",\"size\":" + std::to_string(m.size) +
             ",\"mtime\":" + std::to_string(m.mtime) + ",\"crc\":" + std::to_string(crc) + "}";
      first = false;
    }
    out += "]";
  }
  return out + "}";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring dll = L"tgzexport.dll";
  for (int i = 1; i + 1 < argc; ++i)
    if (std::wstring(argv[i]) == L"--dll") dll = argv[++i];
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::cout << Answer(dll, line) << std::endl;
  }
  return 0;
}
