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

#include "records/records.h"
#include "support/live_set.h"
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

// The Unicode entry points an adapter binds: an array of what GetProcAddress answered, in
// the order they are looked up, and calls through them typed as the interface declares.
class BoundEntryPoints {
 public:
  enum Slot : int {
    kInitialize,        //  1 required
    kTerminate,         //  2 required
    kGetVersion,        //  3 required
    kGetExportFormats,  //  4 required
    kInitExportFormat,  //  5 required
    kTermExportFormat,  //  6 required
    kEncodeOptions,     //  7 required
    kDecodeOptions,     //  8 required
    kFreeOptions,       //  9 required
    kStartJob,          // 10 required
    kEndJob,            // 11 required
    kProcessRecord,     // 12
    kProcessRecordEx,   // 13
    kPageNeeded,        // 14
    kGetPageN,          // 15
    kGetNPageRanges,    // 16
    kGetNthPageRange,   // 17
    kProcessPage,       // 18
    kProcessMemPage,    // 19
    kGetErrorText,      // 20 required
    kSlotCount
  };
  FARPROC slots[kSlotCount] = {};

  bool bound(Slot s) const { return slots[s] != nullptr; }
  // The entry point of slot `s` as the function type the interface gives it.
  template <class Fn>
  Fn as(Slot s) const { return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(slots[s])); }

  int32_t initialize(uint32_t hostValue) const { return as<PFN_UXFInitializeW>(kInitialize)(hostValue); }
  int32_t terminate() const { return as<PFN_UXFTerminateW>(kTerminate)(); }
  int32_t initExportFormat(uint32_t hostValue, const void* initRecord, uint32_t third, const FormatOptions* options,
                           void** instanceOut, const OutputFileListW** filesOut) const {
    return as<PFN_UXFInitExportFormatW>(kInitExportFormat)(hostValue, initRecord, third, options, instanceOut, filesOut);
  }
  int32_t termExportFormat(void* instance, uint32_t value) const {
    return as<PFN_UXFTermExportFormatW>(kTermExportFormat)(instance, value);
  }
  int32_t encodeOptions(void* instance, FormatOptions** recordOut, uint16_t* sizeOut) const {
    return as<PFN_UXFEncodeFormatOptionsW>(kEncodeOptions)(instance, recordOut, sizeOut);
  }
  int32_t decodeOptions(void* instance, FormatOptions** recordOut) const {
    return as<PFN_UXFDecodeFormatOptionsW>(kDecodeOptions)(instance, recordOut);
  }
  int32_t startJob(void* instance, const JobRecord* job) const { return as<PFN_UXFStartJobW>(kStartJob)(instance, job); }
  int32_t endJob(void* instance) const { return as<PFN_UXFEndJobW>(kEndJob)(instance); }
  int32_t processRecord(void* instance, uint32_t x, uint32_t y) const {
    return as<PFN_UXFProcessRecordW>(kProcessRecord)(instance, x, y);
  }
  uint16_t getPageN(void* instance) const { return as<PFN_UXFGetPageNW>(kGetPageN)(instance); }
  const wchar_t* getErrorText(void* instance) const { return as<PFN_UXFGetErrorTextW>(kGetErrorText)(instance); }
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
  // The archive path as an 8-bit host gets it, in a new string through `out`: the path
  // itself in the adapter's code page, or, where that loses a character, the path with
  // its folder in the short (8.3) form the volume gives it. 0, 2 when memory runs out,
  // or 2 with a failure detail when no 8-bit form names the archive (null then).
  static int32_t EightBitArchivePath(const wchar_t* path, char** out);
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
  wchar_t* redirectedText = nullptr;                 // 15 text of service 130
  void* textObjectCache = nullptr;                   // 16 result of service 126
  void* instance[2] = {};                            // 17, 18 Unicode instance of each set
  uint32_t redirected = 0;                           // 19 0: primary set, 1: redirected set
  char* archivePath = nullptr;                       // 20 8-bit copy of the archive path, owned
  char* errorText = nullptr;                         // 21 last 8-bit error text handed out, owned
  // Beyond the fields:
  OutputFilesA files;                                // the file list handed to the host
  LiveLink live;                                     // in the record of the handles handed out

 private:
  translation::Settings Settings() const { return {AdapterCodePage(), interfaceValue}; }
};

}  // namespace tgz
