/* A host that makes tgzexport.dll fault: it loads the module beside itself and asks it to
 * convert a settings record whose folder-path pointer is a wild pointer (address 0x10, in
 * the never-mapped first page). The module trusts host string pointers, so it reads there
 * and the process takes an unhandled page fault inside the module, which the debugger that
 * Wine starts for it reports with a backtrace. Exit code 3: the module didn't load. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "tgzexport.h"

int main(void) {
  HMODULE module = LoadLibraryW(L"tgzexport.dll");
  PFN_UXFW2AFormatOptions convert;
  FormatOptions options;
  FormatOptions *result = NULL;
  if (module == NULL) return 3;
  convert = (PFN_UXFW2AFormatOptions)GetProcAddress(module, "UXFW2AFormatOptions");
  if (convert == NULL) return 3;
  memset(&options, 0, sizeof options);
  options.size = sizeof options;
  options.folderPath.pointer = (const wchar_t *)(UINT_PTR)0x10;
  printf("the module answered %ld\n", (long)convert(&options, &result));
  return 0;
}
