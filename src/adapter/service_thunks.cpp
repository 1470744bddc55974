#include "adapter/service_thunks.h"

#include <cstddef>
#include <cstring>

#include "adapter/ansi_export_adapter.h"
#include "diagnostics/trace_call.h"
#include "support/heap.h"
#include "support/text.h"

namespace tgz {
namespace {

using U = uint32_t;

AnsiExportAdapter* AdapterOf(void* context) { return static_cast<AnsiExportAdapter*>(context); }

// Host service N of one set, with that record's context; fn is null when the set has no
// host record, the record is too short to hold the slot, or the slot is empty.
struct HostService {
  void* fn;
  void* context;
  int service;
  const AnsiExportAdapter* adapter;
};

HostService Host(const AnsiExportAdapter* a, int service, JobSet set) {
  const JobRecord* job = a->hostJob[set];
  if (!job || job->size < service + 4) return {nullptr, nullptr, service, a};
  return {job->services[(service - 10) / 4], job->context, service, a};
}
HostService Current(const AnsiExportAdapter* a, int service) { return Host(a, service, a->currentSet()); }

// A missing service is never called: it answers 5, as a host service that failed.
template <class... A>
int32_t CallHost(const HostService& s, A... args) {
  if (!s.fn) return UXF_E_INVALID;
  using Fn = int32_t(__stdcall*)(void*, A...);
  return diagnostics::CallHostService(s.adapter, s.service, reinterpret_cast<Fn>(s.fn), s.context, args...);
}

// The pointer a record holds at `offset` (null for a null record).
const void* PointerAt(const void* record, uint16_t offset) {
  if (!record) return nullptr;
  const void* p;
  std::memcpy(&p, static_cast<const char*>(record) + offset, sizeof(p));
  return p;
}
// The host link that a Unicode record carries at `offset`: the host's own record.
const void* Link(const void* unicodeRecord, uint16_t offset) { return PointerAt(unicodeRecord, offset); }

// Services whose result the adapter keeps: the cache's earlier record is destroyed once the
// host has answered (the Unicode side may have passed it in), and the translation of the
// host's result, if it answered 0 with one, takes its place.
// A record type's translation and destruction, as the adapter offers them.
struct RecordOps {
  void* (AnsiExportAdapter::*translate)(const void*) const;
  void (*destroy)(void*);
};
constexpr RecordOps kServiceTexts{&AnsiExportAdapter::TranslateServiceTextsRecord, &AnsiExportAdapter::DestroyServiceTextsRecord};
constexpr RecordOps kFormatting{&AnsiExportAdapter::TranslateFormattingRecord, &AnsiExportAdapter::DestroyFormattingRecord};
constexpr RecordOps kObjectTexts{&AnsiExportAdapter::TranslateObjectTextsRecord, &AnsiExportAdapter::DestroyObjectTextsRecord};
constexpr RecordOps kGroupTexts{&AnsiExportAdapter::TranslateGroupTextsRecord, &AnsiExportAdapter::DestroyGroupTextsRecord};
constexpr RecordOps kTextObject{&AnsiExportAdapter::TranslateTextObjectRecord, &AnsiExportAdapter::DestroyTextObjectRecord};
constexpr RecordOps kFont{&AnsiExportAdapter::TranslateFontRecord, &AnsiExportAdapter::DestroyFontRecord};
constexpr RecordOps kObjectAttributes{&AnsiExportAdapter::TranslateObjectAttributesRecord,
                                      &AnsiExportAdapter::DestroyObjectAttributesRecord};

int32_t KeepInCache(AnsiExportAdapter* a, void** cache, const RecordOps& ops, void** out, int32_t answer,
                    void* hostResult) {
  ops.destroy(*cache);
  *cache = nullptr;
  if (out) *out = nullptr;
  if (answer == UXF_OK && hostResult) {
    *cache = (a->*ops.translate)(hostResult);
    if (out) *out = *cache;
  }
  return answer;
}

// Services whose result belongs to the Unicode caller: translated whatever the host answered.
int32_t HandOut(AnsiExportAdapter* a, const RecordOps& ops, void** out, int32_t answer, void* hostResult) {
  if (hostResult && out) *out = (a->*ops.translate)(hostResult);
  return answer;
}

// New 8-bit copy of a 16-bit text for service 62: two bytes for each unit, or what the
// code page needs where that is more; null on failure.
char* ServiceTextCopy(const wchar_t* text) {
  if (!text) return nullptr;
  const int units = static_cast<int>(WideLength(text)) + 1;
  return NarrowCopy(AdapterCodePage(), text, units, 2 * static_cast<std::size_t>(units), nullptr);
}

// ---- The thunks, by service number -------------------------------------------------

template <class... A>
int32_t __stdcall AnswersZero(void*, A...) { return 0; }

int32_t __stdcall Service14(void* c) { return CallHost(Current(AdapterOf(c), 14)); }
int32_t __stdcall Service38(void* c, U a1, U a2, U a3, U a4) { return CallHost(Current(AdapterOf(c), 38), a1, a2, a3, a4); }
int32_t __stdcall Service42(void* c, U a1, U a2, U a3, U a4) { return CallHost(Current(AdapterOf(c), 42), a1, a2, a3, a4); }
int32_t __stdcall Service98(void* c, U a1) { return CallHost(Current(AdapterOf(c), 98), a1); }

int32_t __stdcall Service50(void* c, const void* objectGroup, U a2) {
  return CallHost(Current(AdapterOf(c), 50), Link(objectGroup, 0x18), a2);
}
int32_t __stdcall Service58(void* c, const void* record, U a2, U a3) {
  return CallHost(Current(AdapterOf(c), 58), Link(record, 0x14), a2, a3);
}
int32_t __stdcall Service70(void* c, const void* object, U a2) {
  return CallHost(Current(AdapterOf(c), 70), Link(object, 0x34), a2);
}

int32_t __stdcall Service54(void* c, const void* record, void** out, U a3) {
  AnsiExportAdapter* a = AdapterOf(c);
  void* result = nullptr;
  const int32_t answer = CallHost(Current(a, 54), Link(record, 0x14), &result, a3);
  return KeepInCache(a, &a->serviceTextsCache, kServiceTexts, out, answer, result);
}

int32_t __stdcall Service62(void* c, const void* valueObject, const void* formatting, U a3, U a4, void** out) {
  AnsiExportAdapter* a = AdapterOf(c);
  // A text value (value types 10 and 11 of the value object's tagged value) travels as 8 bits.
  const void* tagged = PointerAt(valueObject, 0x0e);
  char* copy = nullptr;
  if (tagged) {
    uint16_t valueType;
    std::memcpy(&valueType, static_cast<const char*>(tagged) + 0x10, 2);
    if (valueType == 10 || valueType == 11) {
      copy = ServiceTextCopy(reinterpret_cast<const wchar_t*>(static_cast<uintptr_t>(a4)));
      if (!copy) return UXF_E_MEMORY;
      a4 = static_cast<U>(reinterpret_cast<uintptr_t>(copy));
    }
  }
  void* result = nullptr;
  const int32_t answer = CallHost(Current(a, 62), Link(valueObject, 0x14), Link(formatting, 0x24), a3, a4, &result);
  HeapRelease(copy);
  return KeepInCache(a, &a->serviceTextsCache, kServiceTexts, out, answer, result);
}

template <int N>
int32_t __stdcall GridService(void* c, const void* gridObject, void** out) {  // 66 and 134
  AnsiExportAdapter* a = AdapterOf(c);
  const void* hostGridObject = Link(gridObject, 0x48);
  void* result = nullptr;
  const int32_t answer = CallHost(Current(a, N), hostGridObject, &result);
  AnsiExportAdapter::DestroyGridRecord(a->gridCache);
  a->gridCache = nullptr;
  if (out) *out = nullptr;
  if (answer == UXF_OK && result) {
    a->gridCache = a->TranslateGridRecord(result, hostGridObject);
    if (out) *out = a->gridCache;
  }
  return answer;
}

constexpr uint16_t kFontLink = 0x74;  // the host link of a FontRecord

int32_t __stdcall Service74(void* c, const void* font, void** out) {
  AnsiExportAdapter* a = AdapterOf(c);
  void* result = nullptr;
  const int32_t answer = CallHost(Current(a, 74), Link(font, kFontLink), &result);
  return HandOut(a, kFont, out, answer, result);
}

int32_t __stdcall Service78(void* c, const void* record, void** out) {
  AnsiExportAdapter* a = AdapterOf(c);
  void* result = nullptr;
  const int32_t answer = CallHost(Current(a, 78), Link(record, 0x48), &result);
  return HandOut(a, kObjectAttributes, out, answer, result);
}

int32_t __stdcall Service82(void* c, const void* formatting, U a2, void** out) {
  AnsiExportAdapter* a = AdapterOf(c);
  void* result = nullptr;
  const int32_t answer = CallHost(Current(a, 82), Link(formatting, 0x24), a2, &result);
  return KeepInCache(a, &a->formattingCache, kFormatting, out, answer, result);
}

int32_t __stdcall Service86(void* c, const void* objectTexts, void** out) {
  AnsiExportAdapter* a = AdapterOf(c);
  void* result = nullptr;
  const int32_t answer = CallHost(Current(a, 86), Link(objectTexts, 0x50), &result);
  return KeepInCache(a, &a->objectTextsCache, kObjectTexts, out, answer, result);
}

int32_t __stdcall Service90(void* c, const void* groupTexts, void** out) {
  AnsiExportAdapter* a = AdapterOf(c);
  void* result = nullptr;
  const int32_t answer = CallHost(Current(a, 90), Link(groupTexts, 0x58), &result);
  return KeepInCache(a, &a->groupTextsCache, kGroupTexts, out, answer, result);
}

// The redirection: the handle the host holds moves to the instance the Unicode side names.
int32_t __stdcall Service94(void* c, const void* record, void* unicodeInstance) {
  AnsiExportAdapter* a = AdapterOf(c);
  a->redirected = 1;
  a->instance[kRedirectedSet] = unicodeInstance;
  const int32_t answer = CallHost(Host(a, 94, kPrimarySet), Link(record, 0x14), a);
  if (answer != UXF_OK) a->redirected = 0;
  return answer;
}

int32_t __stdcall Service106(void* c, const void* font, void** out, U a3) {
  AnsiExportAdapter* a = AdapterOf(c);
  void* result = nullptr;
  const int32_t answer = CallHost(Current(a, 106), Link(font, kFontLink), &result, a3);
  HandOut(a, kFont, out, answer, result);
  if (result) {
    HeapRelease(result);  // the host's block, allocated on the process heap: the block only
    // The handed-out record must not lead to the released block: passed back into a
    // service, it reaches the host with a null link instead.
    if (out && *out) std::memset(static_cast<char*>(*out) + kFontLink, 0, sizeof(void*));
  }
  return answer;
}

int32_t __stdcall Service114(void* c, const void* formatting, U a2, void** out, U a4) {
  AnsiExportAdapter* a = AdapterOf(c);
  void* result = nullptr;
  const int32_t answer = CallHost(Current(a, 114), Link(formatting, 0x24), a2, &result, a4);
  return KeepInCache(a, &a->formattingCache, kFormatting, out, answer, result);
}

int32_t __stdcall Service126(void* c, const void* record, void** out) {
  AnsiExportAdapter* a = AdapterOf(c);
  void* result = nullptr;
  const int32_t answer = CallHost(Current(a, 126), Link(record, 0x14), &result);
  AnsiExportAdapter::DestroyTextObjectRecord(a->textObjectCache);
  a->textObjectCache = result ? a->TranslateTextObjectRecord(result) : nullptr;
  if (out) *out = a->textObjectCache;
  return answer;
}

int32_t __stdcall Service130(void* c, const void* record, wchar_t** out) {
  AnsiExportAdapter* a = AdapterOf(c);
  char* text = nullptr;
  a->redirected = 1;
  const int32_t answer = CallHost(Host(a, 130, kPrimarySet), Link(record, 0x14), &text);
  a->redirected = 0;
  if (answer != UXF_OK) return answer;
  wchar_t* wide = text ? a->WidenString(text) : nullptr;
  if (wide) {
    HeapRelease(a->service130Text);
    a->service130Text = wide;
  }
  if (out) *out = wide;
  return UXF_OK;
}

// Slot k holds service 10 + 4k.
const void* const kThunks[32] = {
    reinterpret_cast<const void*>(&AnswersZero<U, U>),          // 10
    reinterpret_cast<const void*>(&Service14),                  // 14
    reinterpret_cast<const void*>(&AnswersZero<>),              // 18
    reinterpret_cast<const void*>(&AnswersZero<U, U, U>),       // 22
    reinterpret_cast<const void*>(&AnswersZero<U, U, U>),       // 26
    reinterpret_cast<const void*>(&AnswersZero<U, U, U, U, U>), // 30
    reinterpret_cast<const void*>(&AnswersZero<U>),             // 34
    reinterpret_cast<const void*>(&Service38),                  // 38
    reinterpret_cast<const void*>(&Service42),                  // 42
    reinterpret_cast<const void*>(&AnswersZero<U, U>),          // 46
    reinterpret_cast<const void*>(&Service50),                  // 50
    reinterpret_cast<const void*>(&Service54),                  // 54
    reinterpret_cast<const void*>(&Service58),                  // 58
    reinterpret_cast<const void*>(&Service62),                  // 62
    reinterpret_cast<const void*>(&GridService<66>),            // 66
    reinterpret_cast<const void*>(&Service70),                  // 70
    reinterpret_cast<const void*>(&Service74),                  // 74
    reinterpret_cast<const void*>(&Service78),                  // 78
    reinterpret_cast<const void*>(&Service82),                  // 82
    reinterpret_cast<const void*>(&Service86),                  // 86
    reinterpret_cast<const void*>(&Service90),                  // 90
    reinterpret_cast<const void*>(&Service94),                  // 94
    reinterpret_cast<const void*>(&Service98),                  // 98
    reinterpret_cast<const void*>(&AnswersZero<U, U>),          // 102
    reinterpret_cast<const void*>(&Service106),                 // 106
    reinterpret_cast<const void*>(&AnswersZero<U, U, U>),       // 110
    reinterpret_cast<const void*>(&Service114),                 // 114
    reinterpret_cast<const void*>(&AnswersZero<U, U, U>),       // 118
    reinterpret_cast<const void*>(&AnswersZero<U, U, U>),       // 122
    reinterpret_cast<const void*>(&Service126),                 // 126
    reinterpret_cast<const void*>(&Service130),                 // 130
    reinterpret_cast<const void*>(&GridService<134>),           // 134
};

}  // namespace

JobRecord* BuildUnicodeJobRecord(AnsiExportAdapter* adapter, const JobRecord* host) {
  // Short-record extension: a job value that the declared size does not cover completely
  // is absent, zero, as the fields beyond it.
  const uint16_t declared = host->size;
  auto* job = static_cast<JobRecord*>(HeapAllocate(sizeof(JobRecord)));
  if (!job) return nullptr;
  job->size = UXF_JOB_RECORD_SIZE;
  job->context = adapter;
  job->jobValue = 0;
  if (declared >= offsetof(JobRecord, jobValue) + sizeof(job->jobValue))
    std::memcpy(&job->jobValue, reinterpret_cast<const char*>(host) + offsetof(JobRecord, jobValue), 4);
  // Slots the host's record does not cover stay empty (services 130 and 134 of 130-byte
  // records, and everything beyond the declared size of older ones).
  for (int k = 0; k < UXF_JOB_SERVICE_COUNT; ++k) {
    const int service = 10 + 4 * k;
    job->services[k] = service + 4 <= declared ? const_cast<void*>(kThunks[k]) : nullptr;
  }
  diagnostics::AcceptedJob(host, declared);  // the trace reads the host's record no further
  return job;
}


}  // namespace tgz
