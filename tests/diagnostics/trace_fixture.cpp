/*
 * Turns the DLL's trace file and debug output into strings that tests can compare. Traced's
 * constructor sets the variable before a derived fixture's members are built, so a DLL loaded by
 * one of them finds it, and its destructor clears it after they are gone. A trace file that can't
 * be read gives no lines, just as an empty one does.
 */
#include "trace_fixture.h"

#include <cstdio>
#include <regex>

namespace tgztest {

void SetTraceVariable(const wchar_t* value) { SetEnvironmentVariableW(L"TGZEXPORT_LOG", value); }

std::vector<std::string> ReadLines(const std::wstring& path) {
  std::string bytes;
  std::vector<std::string> lines;
  if (!ReadFileBytes(path, &bytes)) return lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();  // a last line without its end is kept as it is
    std::string line = bytes.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}
// Keeps the low 32 bits, which is the whole pointer in a 32-bit process.
std::string Hex(const void* p) { return Hex(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p))); }

std::string Literal(const std::string& text) {
  static const std::string special = "\\^$.|?*+()[]{}";
  std::string out;
  for (char c : text) {
    if (special.find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

bool LineMatches(const std::string& line, const std::string& body, DWORD thread) {
  const std::string prefix = "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[" + std::to_string(GetCurrentProcessId()) +
                             ":" + std::to_string(thread) + "\\] ";
  // The whole line must match, so the body has to cover the closing duration too.
  return std::regex_match(line, std::regex(prefix + body));
}

Traced::Traced() {
  tracePath = tmp / L"trace.log";
  SetTraceVariable(tracePath.c_str());
}

Traced::~Traced() { SetTraceVariable(nullptr); }

std::vector<std::string> Traced::Details() const {
  std::vector<std::string> out;
  for (const std::wstring& d : debugOutput.Details()) out.push_back(Narrow(d));
  return out;
}

}  // namespace tgztest
