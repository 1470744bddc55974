#pragma once
// AnsiExportAdapter: the ANSI handle of one export. It binds the module's own Unicode entry
// points by name (through the module handle), translates the host's 8-bit records into
// their Unicode form on the way in, and turns texts on the way back into 8-bit strings.
// The host only ever holds the adapter; the Unicode side only ever sees Unicode records.
//
// The record translations are its operations: one TranslateX / DestroyX pair per record
// type of the host graph; they read the process-wide code page and the interface value.
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "tgzexport.h"
#include "translation/record_types.h"
#include "translation/translation.h"

namespace tgz {

// The code page of every 8-bit/16-bit conversion of the adapters and their translations.
// Shared by all adapters of the process: the last binding chooses it. Starts as 3
// (CP_THREAD_ACP).
UINT AdapterCodePage();
void SetAdapterCodePage(UINT codePage);

// Chooses the code page under the adapter lock from the adapter's own view of the system
// version: 3 (CP_THREAD_ACP) on the NT family from version 5 on, else 0 (CP_ACP).
void ChooseAdapterCodePage();

// The Unicode entry points an adapter binds, in the order they are looked up.
struct BoundEntryPoints {
  PFN_UXFInitializeW initialize;               //  1 required
  PFN_UXFTerminateW terminate;                 //  2 required
  PFN_UXFGetVersionW getVersion;               //  3 required
  PFN_UXFGetExportFormatsW getExportFormats;   //  4 required
  PFN_UXFInitExportFormatW initExportFormat;   //  5 required
  PFN_UXFTermExportFormatW termExportFormat;   //  6 required
  PFN_UXFEncodeFormatOptionsW encodeOptions;   //  7 required
  PFN_UXFDecodeFormatOptionsW decodeOptions;   //  8 required
  void* freeOptions;                           //  9 required
  PFN_UXFStartJobW startJob;                   // 10 required
  PFN_UXFEndJobW endJob;                       // 11 required
  PFN_UXFProcessRecordW processRecord;         // 12
  void* processRecordEx;                       // 13
  void* pageNeeded;                            // 14
  PFN_UXFGetPageNW getPageN;                   // 15
  void* getNPageRanges;                        // 16
  void* getNthPageRange;                       // 17
  void* processPage;                           // 18
  void* processMemPage;                        // 19
  PFN_UXFGetErrorTextW getErrorText;           // 20 required
};
static_assert(sizeof(BoundEntryPoints) == 20 * 4);

// The two sets of a job: the primary one, and the one the host redirects the handle to.
enum JobSet : uint32_t { kPrimarySet = 0, kRedirectedSet = 1 };

class AnsiExportAdapter {
 public:
  // The interface value this module binds with; translations read it.
  static constexpr uint32_t kInterfaceValue = 0x801;

  // On the module heap: `new` answers null when memory runs out, and the one virtual
  // operation, the deleting destructor, releases what the adapter owns and then itself.
  static void* operator new(std::size_t bytes) noexcept;
  static void operator delete(void* block) noexcept;
  AnsiExportAdapter() = default;
  AnsiExportAdapter(const AnsiExportAdapter&) = delete;
  AnsiExportAdapter& operator=(const AnsiExportAdapter&) = delete;
  virtual ~AnsiExportAdapter();

  // Binds the Unicode entry points of `module` and calls its UXFInitializeW: 0, 7 or
  // what UXFInitializeW answered.
  int32_t Bind(HMODULE module, uint32_t interface);

  uint32_t InterfaceValue() const { return interfaceValue; }

  // Translate<Type>(host): the new Unicode record, or null for a null host record and for
  // every failure, with nothing left allocated. Destroy<Type>(unicode) releases a result.
#define TGZ_ADAPTER_TRANSLATION(name)                \
  void* Translate##name(const void* host) const;     \
  static void Destroy##name(void* unicode);
  TGZ_RECORD_TYPES(TGZ_ADAPTER_TRANSLATION)
#undef TGZ_ADAPTER_TRANSLATION
  // A new 16-bit copy of a non-null 8-bit string, as the translations widen theirs.
  wchar_t* WidenString(const char* text) const { return translation::WidenString(text, Settings()); }
  // A new 8-bit copy of a 16-bit text in the adapter's code page, 3 bytes for each 16-bit
  // unit plus one (error texts, the archive path); null when memory runs out or the text
  // can't be converted.
  static char* EightBitCopy(const wchar_t* text);
  // A grid with the host GridObjectRecord that gives old rows their cell counts.
  void* TranslateGridRecord(const void* grid, const void* context) const {
    return translation::TranslateGrid(grid, context, Settings());
  }

  JobSet currentSet() const { return redirected ? kRedirectedSet : kPrimarySet; }
  void* currentInstance() const { return instance[currentSet()]; }

  // Fields, 32 bits each, in order, right after the table of virtual operations.
  HMODULE module = nullptr;                          //  1 module whose Unicode entry points are bound
  uint32_t interfaceValue = kInterfaceValue;         //  2 the translations read it
  uint32_t interfaceValueCopy = kInterfaceValue;     //  3 the second copy that binding also sets
  BoundEntryPoints unicode{};                        //  4 twenty entry points
  const JobRecord* hostJob[2] = {};                  //  5, 6 the host's JobRecord of each set, not owned
  JobRecord* unicodeJob[2] = {};                     //  7, 8 the Unicode JobRecord of each set, owned
  void* initRecord = nullptr;                        //  9 Unicode InitRecord, owned
  void* groupTextsCache = nullptr;                   // 10 result of service 90
  void* objectTextsCache = nullptr;                  // 11 result of service 86
  void* formattingCache = nullptr;                   // 12 result of services 82 and 114
  void* serviceTextsCache = nullptr;                 // 13 result of services 54 and 62
  void* gridCache = nullptr;                         // 14 result of services 66 and 134
  wchar_t* service130Text = nullptr;                 // 15 text of service 130
  void* textObjectCache = nullptr;                   // 16 result of service 126
  void* instance[2] = {};                            // 17, 18 Unicode instance of each set
  uint32_t redirected = 0;                           // 19 0: primary set, 1: redirected set
  char* archivePath = nullptr;                       // 20 8-bit copy of the archive path, owned
  char* errorText = nullptr;                         // 21 last 8-bit error text handed out, owned

 private:
  translation::Settings Settings() const { return {AdapterCodePage(), interfaceValue}; }
};

}  // namespace tgz
