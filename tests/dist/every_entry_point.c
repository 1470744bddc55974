/* Calls every entry point through tgzexport_imports.h, so linking it against an import
 * library binds all of them: the test links it with a Microsoft-style linker against
 * lib/tgzexport.lib and reads the result's import table. It is never run. */
#include "tgzexport_imports.h"

int start(void) {
  int32_t sum = 0;
  sum += UXFInitializeW(0) + UXFTerminateW() + UXFGetVersionW() + (UXFGetExportFormatsW() != 0);
  sum += UXFGetContentTypeW(0, 0) + UXFInitExportFormatW(0, 0, 0, 0, 0, 0) + UXFTermExportFormatW(0, 0);
  sum += UXFEncodeFormatOptionsW(0, 0, 0) + UXFDecodeFormatOptionsW(0, 0) + UXFStartJobW(0, 0) + UXFEndJobW(0);
  sum += UXFProcessRecordW(0, 0, 0) + UXFGetPageNW(0) + (UXFGetErrorTextW(0) != 0) + UXFFreeFormatOptionsW(0, 0);
  sum += InitPerThread() + InitPerThreadW() + IsThreadSafe() + IsThreadSafeW() + UninitPerThread() + UninitPerThreadW();
  sum += UXFFreeFormatOptions(0, 0) + UXFA2WFormatOptions(0, 0) + UXFW2AFormatOptions(0, 0);
  sum += UXFInitialize(0) + UXFTerminate() + UXFGetVersion() + (UXFGetExportFormats() != 0);
  sum += UXFGetContentType(0, 0) + UXFInitExportFormat(0, 0, 0, 0, 0, 0) + UXFTermExportFormat(0, 0);
  sum += UXFEncodeFormatOptions(0, 0, 0) + UXFDecodeFormatOptions(0, 0) + UXFStartJob(0, 0) + UXFEndJob(0);
  sum += UXFProcessRecord(0, 0, 0) + UXFGetPageN(0) + (UXFGetErrorText(0) != 0);
  return sum;
}
