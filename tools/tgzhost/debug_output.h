#pragma once
// Catches what the module sends with OutputDebugStringW while an export runs: the module's
// failure details ("tgzexport[pid:tid] entry instance: ..."). OutputDebugStringW raises a
// first-chance exception (DBG_PRINTEXCEPTION_WIDE_C, or DBG_PRINTEXCEPTION_C for the 8-bit
// form) that the system handles itself; a vectored handler sees it first and lets it pass.
#include <string>
#include <vector>

namespace tgzhost {

class DebugOutputCapture {
 public:
  DebugOutputCapture();   // starts catching
  ~DebugOutputCapture();  // stops
  DebugOutputCapture(const DebugOutputCapture&) = delete;
  DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;
  // The module's failure details caught so far, in order.
  std::vector<std::wstring> Details() const;

 private:
  void* handler_ = nullptr;
};

}  // namespace tgzhost
