#pragma once
// A test that loads the DLL with its trace pointed at a file of its own, and catches what
// the DLL sends with OutputDebugStringW.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "debug_output.h"
#include "temp_tree.h"

namespace tgztest {

// Sets TGZEXPORT_LOG for the next load of the DLL (a null value clears it).
void SetTraceVariable(const wchar_t* value);

// The trace file's lines, without their line ends.
std::vector<std::string> ReadLines(const std::wstring& path);

// "0x" and eight upper-case hex digits, as the trace writes a pointer.
std::string Hex(const void* p);
std::string Hex(uint32_t v);

// Matches a whole trace line: time, [pid:tid], then `body`, which is a regular expression.
bool LineMatches(const std::string& line, const std::string& body, DWORD thread = GetCurrentThreadId());
// `text` with every regular-expression character escaped.
std::string Literal(const std::string& text);

class Traced : public ::testing::Test {
 protected:
  Traced();
  ~Traced() override;
  std::vector<std::string> TraceLines() const { return ReadLines(tracePath); }
  std::vector<std::string> Details() const;  // caught from OutputDebugStringW, as UTF-8

  TempFolder tmp;
  std::wstring tracePath;
  tgzhost::DebugOutputCapture debugOutput;
};

}  // namespace tgztest
