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
// The host link that a Unicode record of `type` carries: the host's own record. Where the
// link sits is the type's description's (HostLinkOffset), not a number of this file's.
using translation::RecordType;
const void* Link(const void* unicodeRecord, RecordType type) {
  return PointerAt(unicodeRecord, translation::HostLinkOffset(type));
}
// Services 54, 58, 94, 126 and 130 take any record that carries its link where the
// payload records (embedded InitRecord, value object, text object) carry theirs.
constexpr RecordType kPayload = RecordType::ValueObjectRecord;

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

// 14: the host's service with the context alone.
int32_t __stdcall ForwardContext(void* c) { return CallHost(Current(AdapterOf(c), 14)); }
// 38 and 42: four values, unchanged.
template <int N>
int32_t __stdcall ForwardFourValues(void* c, U a1, U a2, U a3, U a4) {
  return CallHost(Current(AdapterOf(c), N), a1, a2, a3, a4);
}
// 98: one value, unchanged.
int32_t __stdcall ForwardValue(void* c, U a1) { return CallHost(Current(AdapterOf(c), 98), a1); }

// 50: an object group, by its host link, and a value.
int32_t __stdcall PassObjectGroup(void* c, const void* objectGroup, U a2) {
  return CallHost(Current(AdapterOf(c), 50), Link(objectGroup, RecordType::ObjectGroupRecord), a2);
}
// 58: a payload record, by its host link, and two values.
int32_t __stdcall PassPayload(void* c, const void* record, U a2, U a3) {
  return CallHost(Current(AdapterOf(c), 58), Link(record, kPayload), a2, a3);
}
// 70: an object, by its host link, and a value.
int32_t __stdcall PassObject(void* c, const void* object, U a2) {
  return CallHost(Current(AdapterOf(c), 70), Link(object, RecordType::ObjectRecord), a2);
}

// 54: the service texts of a payload record, kept in the service-texts cache.
int32_t __stdcall FetchServiceTexts(void* c, const void* record, void** out, U a3) {
  AnsiExportAdapter* a = AdapterOf(c);
  void* result = nullptr;
  const int32_t answer = CallHost(Current(a, 54), Link(record, kPayload), &result, a3);
  return KeepInCache(a, &a->serviceTextsCache, kServiceTexts, out, answer, result);
}

// 62: the service texts of a value object in a formatting, kept in the same cache as 54.
int32_t __stdcall FetchValueTexts(void* c, const void* valueObject, const void* formatting, U a3, U a4, void** out) {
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
  const int32_t answer = CallHost(Current(a, 62), Link(valueObject, RecordType::ValueObjectRecord), Link(formatting, RecordType::FormattingRecord), a3, a4, &result);
  HeapRelease(copy);
  return KeepInCache(a, &a->serviceTextsCache, kServiceTexts, out, answer, result);
}

// 66 and 134: the grid of a grid object, translated with the host's grid object as its
// context, kept in the grid cache.
template <int N>
int32_t __stdcall FetchGrid(void* c, const void* gridObject, void** out) {
  AnsiExportAdapter* a = AdapterOf(c);
  const void* hostGridObject = Link(gridObject, RecordType::GridObjectRecord);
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

// 74: a font, handed out to the caller.
int32_t __stdcall FetchFont(void* c, const void* font, void** out) {
  AnsiExportAdapter* a = AdapterOf(c);
  void* result = nullptr;
  const int32_t answer = CallHost(Current(a, 74), Link(font, RecordType::FontRecord), &result);
  return HandOut(a, kFont, out, answer, result);
}

// 78: an object's attributes, handed out to the caller.
int32_t __stdcall FetchObjectAttributes(void* c, const void* record, void** out) {
  AnsiExportAdapter* a = AdapterOf(c);
  void* result = nullptr;
  const int32_t answer = CallHost(Current(a, 78), Link(record, RecordType::ObjectAttributesRecord), &result);
  return HandOut(a, kObjectAttributes, out, answer, result);
}

// 82: a formatting, kept in the formatting cache.
int32_t __stdcall FetchFormatting(void* c, const void* formatting, U a2, void** out) {
  AnsiExportAdapter* a = AdapterOf(c);
  void* result = nullptr;
  const int32_t answer = CallHost(Current(a, 82), Link(formatting, RecordType::FormattingRecord), a2, &result);
  return KeepInCache(a, &a->formattingCache, kFormatting, out, answer, result);
}

// 86: an object's texts, kept in their cache.
int32_t __stdcall FetchObjectTexts(void* c, const void* objectTexts, void** out) {
  AnsiExportAdapter* a = AdapterOf(c);
  void* result = nullptr;
  const int32_t answer = CallHost(Current(a, 86), Link(objectTexts, RecordType::ObjectTextsRecord), &result);
  return KeepInCache(a, &a->objectTextsCache, kObjectTexts, out, answer, result);
}

// 90: a group's texts, kept in their cache.
int32_t __stdcall FetchGroupTexts(void* c, const void* groupTexts, void** out) {
  AnsiExportAdapter* a = AdapterOf(c);
  void* result = nullptr;
  const int32_t answer = CallHost(Current(a, 90), Link(groupTexts, RecordType::GroupTextsRecord), &result);
  return KeepInCache(a, &a->groupTextsCache, kGroupTexts, out, answer, result);
}

// 94, the redirection: the handle the host holds moves to the instance the Unicode side names.
int32_t __stdcall Redirect(void* c, const void* record, void* unicodeInstance) {
  AnsiExportAdapter* a = AdapterOf(c);
  a->redirected = 1;
  a->instance[kRedirectedSet] = unicodeInstance;
  const int32_t answer = CallHost(Host(a, 94, kPrimarySet), Link(record, kPayload), a);
  if (answer != UXF_OK) a->redirected = 0;
  return answer;
}

// 106: a font, handed out; the host's record is released once translated.
int32_t __stdcall FetchFontAndRelease(void* c, const void* font, void** out, U a3) {
  AnsiExportAdapter* a = AdapterOf(c);
  void* result = nullptr;
  const int32_t answer = CallHost(Current(a, 106), Link(font, RecordType::FontRecord), &result, a3);
  HandOut(a, kFont, out, answer, result);
  if (result) {
    HeapRelease(result);  // the host's block, allocated on the process heap: the block only
    // The handed-out record must not lead to the released block: passed back into a
    // service, it reaches the host with a null link instead.
    if (out && *out) std::memset(static_cast<char*>(*out) + translation::HostLinkOffset(RecordType::FontRecord), 0, sizeof(void*));
  }
  return answer;
}

// 114: a formatting with one more value, kept in the same cache as 82.
int32_t __stdcall FetchFormattingEx(void* c, const void* formatting, U a2, void** out, U a4) {
  AnsiExportAdapter* a = AdapterOf(c);
  void* result = nullptr;
  const int32_t answer = CallHost(Current(a, 114), Link(formatting, RecordType::FormattingRecord), a2, &result, a4);
  return KeepInCache(a, &a->formattingCache, kFormatting, out, answer, result);
}

// 126: a text object, kept in its cache.
int32_t __stdcall FetchTextObject(void* c, const void* record, void** out) {
  AnsiExportAdapter* a = AdapterOf(c);
  void* result = nullptr;
  const int32_t answer = CallHost(Current(a, 126), Link(record, kPayload), &result);
  AnsiExportAdapter::DestroyTextObjectRecord(a->textObjectCache);
  a->textObjectCache = result ? a->TranslateTextObjectRecord(result) : nullptr;
  if (out) *out = a->textObjectCache;
  return answer;
}

// 130: a text from the primary host with the redirection flag set, widened and kept.
int32_t __stdcall FetchRedirectedText(void* c, const void* record, wchar_t** out) {
  AnsiExportAdapter* a = AdapterOf(c);
  char* text = nullptr;
  a->redirected = 1;
  const int32_t answer = CallHost(Host(a, 130, kPrimarySet), Link(record, kPayload), &text);
  a->redirected = 0;
  if (answer != UXF_OK) return answer;
  wchar_t* wide = text ? a->WidenString(text) : nullptr;
  if (wide) {
    HeapRelease(a->redirectedText);
    a->redirectedText = wide;
  }
  if (out) *out = wide;
  return UXF_OK;
}

// Slot k holds service 10 + 4k.
const void* const kThunks[32] = {
    reinterpret_cast<const void*>(&AnswersZero<U, U>),          // 10
    reinterpret_cast<const void*>(&ForwardContext),                  // 14
    reinterpret_cast<const void*>(&AnswersZero<>),              // 18
    reinterpret_cast<const void*>(&AnswersZero<U, U, U>),       // 22
    reinterpret_cast<const void*>(&AnswersZero<U, U, U>),       // 26
    reinterpret_cast<const void*>(&AnswersZero<U, U, U, U, U>), // 30
    reinterpret_cast<const void*>(&AnswersZero<U>),             // 34
    reinterpret_cast<const void*>(&ForwardFourValues<38>),                  // 38
    reinterpret_cast<const void*>(&ForwardFourValues<42>),                  // 42
    reinterpret_cast<const void*>(&AnswersZero<U, U>),          // 46
    reinterpret_cast<const void*>(&PassObjectGroup),                  // 50
    reinterpret_cast<const void*>(&FetchServiceTexts),                  // 54
    reinterpret_cast<const void*>(&PassPayload),                  // 58
    reinterpret_cast<const void*>(&FetchValueTexts),                  // 62
    reinterpret_cast<const void*>(&FetchGrid<66>),            // 66
    reinterpret_cast<const void*>(&PassObject),                  // 70
    reinterpret_cast<const void*>(&FetchFont),                  // 74
    reinterpret_cast<const void*>(&FetchObjectAttributes),                  // 78
    reinterpret_cast<const void*>(&FetchFormatting),                  // 82
    reinterpret_cast<const void*>(&FetchObjectTexts),                  // 86
    reinterpret_cast<const void*>(&FetchGroupTexts),                  // 90
    reinterpret_cast<const void*>(&Redirect),                  // 94
    reinterpret_cast<const void*>(&ForwardValue),                  // 98
    reinterpret_cast<const void*>(&AnswersZero<U, U>),          // 102
    reinterpret_cast<const void*>(&FetchFontAndRelease),                 // 106
    reinterpret_cast<const void*>(&AnswersZero<U, U, U>),       // 110
    reinterpret_cast<const void*>(&FetchFormattingEx),                 // 114
    reinterpret_cast<const void*>(&AnswersZero<U, U, U>),       // 118
    reinterpret_cast<const void*>(&AnswersZero<U, U, U>),       // 122
    reinterpret_cast<const void*>(&FetchTextObject),                 // 126
    reinterpret_cast<const void*>(&FetchRedirectedText),                 // 130
    reinterpret_cast<const void*>(&FetchGrid<134>),           // 134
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
