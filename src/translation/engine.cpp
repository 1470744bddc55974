#include "translation/engine.h"

#include <windows.h>

#include <cstddef>

#include "diagnostics/diagnostics.h"
#include "diagnostics/line.h"
#include "support/heap.h"
#include "support/sized_result.h"
#include "support/text.h"

namespace tgz::translation {
namespace {

// A `since` of zero means the field has no version limit. With `since` 40, a declared size of 39
// is below and 40 is not.
bool Below(const RecordFrame& f, uint16_t since) { return since != 0 && f.declared < since; }

// Serves the host record in translation and the Unicode record in destruction, since `ref` is the
// same offset in both.
uint32_t LoadCount(const unsigned char* record, const FieldRule& r) {
  return (r.flags & kCountIsWide) ? Load32(record, r.ref) : Load16(record, r.ref);
}

void StoreCount(unsigned char* record, const FieldRule& r, uint32_t count) {
  if (r.flags & kCountIsWide) Store32(record, r.ref, count);
  else Store16(record, r.ref, static_cast<uint16_t>(count));
}

// Returning true without storing leaves the field null, so a missing host string is no failure;
// false means that the conversion or its allocation failed.
bool StoreString(RecordFrame& f, const FieldRule& r, const char* text) {
  if (!text) return true;
  if ((r.flags & kEmptyIsNull) && text[0] == 0) return true;
  wchar_t* wide = WidenString(f.run, text);
  if (!wide) return false;
  StorePointer(f.unicode, r.to, wide);
  return true;
}

// The system's temporary directory as a new string; only a failed allocation fails (an
// empty string stands in for a folder the system can't give).
__attribute__((noinline)) bool StoreTempDirectory(RecordFrame& f, const FieldRule& r) {
  HeapPtr<wchar_t> path;
  // The lambda only swaps the arguments, as GetTempPathW takes the capacity before the buffer.
  const SizedResult got =
      FetchSized<wchar_t>([](wchar_t* buffer, DWORD capacity) { return GetTempPathW(capacity, buffer); }, &path);
  if (got == SizedResult::OutOfMemory) return false;
  // One zeroed unit is the empty string. If this allocation fails too, `path` is null and the next
  // check fails the record.
  if (got == SizedResult::Failed) path.reset(static_cast<wchar_t*>(HeapAllocate(sizeof(wchar_t))));
  if (!path) return false;
  StorePointer(f.unicode, r.to, path.release());
  return true;
}

// A name held in place: read up to its terminator within the field, converted, and cut to
// the field's units less one so that it always ends with a terminator.
__attribute__((noinline)) bool StoreInlineName(RecordFrame& f, const FieldRule& r) {
  constexpr unsigned kLongestName = 32;
  char name[kLongestName + 1];
  // The cap keeps the loop inside `name`, whose extra byte takes the terminator even when the
  // field has none.
  const unsigned width = r.width < kLongestName ? r.width : kLongestName;
  unsigned length = 0;
  while (length < width && f.host[r.at + length] != 0) {
    name[length] = static_cast<char>(f.host[r.at + length]);
    ++length;
  }
  name[length] = 0;
  wchar_t* wide = WidenString(f.run, name);
  if (!wide) return false;
  // A 32-byte field filled to its last byte gives 31 units at most, which leaves the last of its
  // 32 units as the terminator.
  const std::size_t units = WideLength(wide) < width - 1u ? WideLength(wide) : width - 1u;
  std::memcpy(f.unicode + r.to, wide, units * sizeof(wchar_t));  // the terminator is already zero
  HeapRelease(wide);
  return true;
}

// Above the trusting value the pointer is taken unprobed. Otherwise the size field must equal the
// current size exactly, so a shorter record, which TranslateRecord would extend, is turned down
// here.
bool PointerPassesCheck(const TranslationRun& run, const void* target, RecordType type) {
  if (run.settings.interfaceValue > kTrustingInterfaceValue) return true;
  const uint16_t size = DescriptionOf(type).currentSize;
  // The probe has to come before the size field is read, because reading unreadable memory would
  // fault.
  if (IsBadReadPtr(target, size)) return false;
  return Load16(static_cast<const unsigned char*>(target), 0) == size;
}

// The three early exits leave the field null and still succeed. Once a pointer has passed them, a
// failed translation of its record fails this record as well.
bool StoreNested(RecordFrame& f, const FieldRule& r) {
  const void* target = LoadPointer(f.host, r.at);
  if (!target) return true;
  if ((r.flags & kOnlyAboveInterface) && f.run.settings.interfaceValue <= kTrustingInterfaceValue) return true;
  if ((r.flags & kCheckedPointer) && !PointerPassesCheck(f.run, target, r.type)) return true;
  void* child = TranslateRecord(f.run, r.type, target);
  if (!child) return false;
  StorePointer(f.unicode, r.to, child);
  return true;
}

// With the flag set the pointer is required: a null one makes TranslateRecord return null, which
// fails the record.
bool StoreFlaggedNested(RecordFrame& f, const FieldRule& r) {
  if (Load32(f.host, r.ref) == 0) return true;  // the pointer is not even read
  void* child = TranslateRecord(f.run, r.type, LoadPointer(f.host, r.at));
  if (!child) return false;
  StorePointer(f.unicode, r.to, child);
  return true;
}

// A failure part way leaves a releasable array. With three elements and the second failing, entry
// 0 holds a record and entries 1 and 2 are null, which DestroyPointerArray passes over.
bool StoreArray(RecordFrame& f, const FieldRule& r) {
  const uint32_t count = LoadCount(f.host, r);
  StoreCount(f.unicode, r, count);  // destruction walks the Unicode count
  auto* const* elements = static_cast<const void* const*>(LoadPointer(f.host, r.at));
  if (count == 0 || !elements) return true;
  // The count is already stored, so the Unicode record can hold a non-zero count beside a null
  // array.
  if (r.condition != 0 && Load32(f.host, r.condition) == 0) return true;
  void** array = AllocatePointerArray(count);
  if (!array) return false;
  // Attached before it is filled, so that the records made so far are released if a later element
  // fails.
  StorePointer(f.unicode, r.to, array);
  for (uint32_t i = 0; i < count; ++i) {
    const void* element = elements[i];
    if (!element && (r.flags & kNullElementKept)) continue;
    array[i] = TranslateRecord(f.run, r.type, element);
    if (!array[i]) return false;  // a null host element fails like a failed one
  }
  return true;
}

bool StoreNumberArray(RecordFrame& f, const FieldRule& r) {
  const uint32_t count = LoadCount(f.host, r);
  const auto* numbers = static_cast<const unsigned char*>(LoadPointer(f.host, r.at));
  // With kCountWithArray the Unicode count stays zero unless a copy is really attached, so it
  // never announces numbers that are absent.
  if (!(r.flags & kCountWithArray)) StoreCount(f.unicode, r, count);
  if (count == 0 || !numbers) return true;
  // Keeps the byte count within 32 bits. For 4-byte elements the largest count is 0x3fffffff;
  // 0x40000000 would wrap to a size of zero.
  if (count > 0xffffffffu / r.elementBytes) return false;
  void* copy = HeapAllocate(static_cast<std::size_t>(count) * r.elementBytes);
  if (!copy) return false;
  std::memcpy(copy, numbers, static_cast<std::size_t>(count) * r.elementBytes);
  StorePointer(f.unicode, r.to, copy);
  StoreCount(f.unicode, r, count);
  return true;
}

bool StoreKindValue(RecordFrame& f, const FieldRule& r) {
  const uint16_t kindValue = Load16(f.host, r.ref);
  Store16(f.unicode, r.ref, kindValue);  // destruction reads the kind from the Unicode record
  const KindRule kind = r.kinds->Find(kindValue);
  if (kind.treatment == KindTreatment::Dropped) return true;  // not even read
  const void* value = LoadPointer(f.host, r.at);
  switch (kind.treatment) {
    // The Unicode record borrows the host's pointer here, and DestroyFields must leave it alone.
    case KindTreatment::Shared:
      StorePointer(f.unicode, r.to, value);
      return true;
    case KindTreatment::OwnedCopy8: {
      if (!value) return true;
      void* copy = HeapAllocate(8);
      if (!copy) return false;
      std::memcpy(copy, value, 8);
      StorePointer(f.unicode, r.to, copy);
      return true;
    }
    case KindTreatment::Translated:
      if (!value) return true;
      [[fallthrough]];
    // Unlike Translated, a null value gets this far, and the null that comes back fails the
    // record.
    case KindTreatment::Required: {
      void* child = TranslateRecord(f.run, kind.type, value);  // a null value gives null
      if (!child) return false;
      StorePointer(f.unicode, r.to, child);
      return true;
    }
    case KindTreatment::Dropped:
      break;
  }
  return true;
}

// Carries out one rule. True covers fields deliberately left at zero; false makes TranslateRecord
// stop and discard the record.
bool Apply(RecordFrame& f, const FieldRule& r) {
  switch (r.treatment) {
    case Treatment::Copy:
      if (!Below(f, r.since)) std::memcpy(f.unicode + r.to, f.host + r.at, r.width);
      return true;
    case Treatment::Widen16:
      if (!Below(f, r.since)) {
        std::memcpy(f.unicode + r.to, f.host + r.at, 4);
      } else {
        const uint16_t narrow = Load16(f.host, r.ref);
        // A 16-bit 0xffff becomes 0xffffffff with kSignExtend and 0x0000ffff without it.
        const uint32_t wide = (r.flags & kSignExtend) ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(narrow)))
                                                      : narrow;
        Store32(f.unicode, r.to, wide);
      }
      return true;
    // These four need no work: the Unicode bytes, where there are any, keep the zeros they were
    // allocated with.
    case Treatment::NotCarried:
    case Treatment::NotRead:
    case Treatment::UnicodeZero:
    case Treatment::OwnedBlock:
      return true;
    case Treatment::String:
      if (Below(f, r.since)) return true;
      return StoreString(f, r, static_cast<const char*>(LoadPointer(f.host, r.at)));
    case Treatment::StringOrTempDir:
      if (Below(f, r.since)) return StoreTempDirectory(f, r);
      return StoreString(f, r, static_cast<const char*>(LoadPointer(f.host, r.at)));
    case Treatment::InlineName:
      return StoreInlineName(f, r);
    case Treatment::Nested:
      return StoreNested(f, r);
    case Treatment::FlaggedNested:
      return StoreFlaggedNested(f, r);
    case Treatment::Array:
      return StoreArray(f, r);
    case Treatment::NumberArray:
      return StoreNumberArray(f, r);
    case Treatment::KindValue:
      return StoreKindValue(f, r);
    case Treatment::Custom:
      return r.custom.translate(f, r);
  }
  // Reached only by a value outside the enumeration, since every case above returns.
  return false;
}

void FreePointerField(unsigned char* u, unsigned offset) {
  HeapRelease(LoadPointer(u, offset));
  StorePointer(u, offset, nullptr);
}

void DestroyNestedField(unsigned char* u, unsigned offset, RecordType type) {
  DestroyRecord(type, LoadPointer(u, offset));
  StorePointer(u, offset, nullptr);
}

// Releases everything the record owns, in the order strings and blocks, arrays, nested
// records; every released field is left null.
void DestroyFields(const RecordDescription& d, unsigned char* u) {
  // Hand-written destroy steps run in this first pass, while the arrays and nested records of the
  // later passes are still attached.
  for (std::size_t i = 0; i < d.ruleCount; ++i) {
    const FieldRule& r = d.rules[i];
    if (r.treatment == Treatment::String || r.treatment == Treatment::StringOrTempDir ||
        r.treatment == Treatment::OwnedBlock)
      FreePointerField(u, r.to);
    else if (r.treatment == Treatment::Custom && r.custom.destroy)
      r.custom.destroy(u, r);
  }
  for (std::size_t i = 0; i < d.ruleCount; ++i) {
    const FieldRule& r = d.rules[i];
    if (r.treatment == Treatment::Array) {
      // The count comes from the Unicode record, so it must not change between translation and
      // destruction, or entries would be missed or read past the end.
      DestroyPointerArray(r.type, static_cast<void**>(LoadPointer(u, r.to)), LoadCount(u, r));
      StorePointer(u, r.to, nullptr);
    } else if (r.treatment == Treatment::NumberArray) {
      FreePointerField(u, r.to);
    }
  }
  for (std::size_t i = 0; i < d.ruleCount; ++i) {
    const FieldRule& r = d.rules[i];
    if (r.treatment == Treatment::Nested || r.treatment == Treatment::FlaggedNested) {
      DestroyNestedField(u, r.to, r.type);
    } else if (r.treatment == Treatment::KindValue) {
      // The stored kind decides how the pointer is released, so changing it after translation
      // would free the value in the wrong way. Shared and Dropped values are not touched.
      const KindRule kind = r.kinds->Find(Load16(u, r.ref));
      if (kind.treatment == KindTreatment::Translated || kind.treatment == KindTreatment::Required)
        DestroyNestedField(u, r.to, kind.type);
      else if (kind.treatment == KindTreatment::OwnedCopy8)
        FreePointerField(u, r.to);
    }
  }
}

// The bytes of a short record that hold whole fields: the declared size, cut back to the
// start of the field it ends inside. The rules tile the record, so at most one field (or
// one value of a run) straddles the declared size.
uint16_t WholeFieldBytes(const RecordDescription& d, uint16_t declared) {
  for (std::size_t i = 0; i < d.ruleCount; ++i) {
    const FieldRule& r = d.rules[i];
    if (r.at < declared && declared < r.at + r.width) {
      const unsigned field = r.fieldBytes ? r.fieldBytes : r.width;
      // For a run at offset 10 of three 4-byte values and a declared size of 19, (19 - 10) / 4 * 4
      // is 8, so 18 bytes are kept. A single field cut short gives its own start.
      return static_cast<uint16_t>(r.at + (declared - r.at) / field * field);
    }
  }
  return declared;
}

// Both address and type must match. A record shared by two siblings is not on the path the second
// time and is simply translated again.
bool OnPath(const TranslationRun& run, const void* host, RecordType type) {
  for (const PathNode* n = run.path; n; n = n->parent)
    if (n->host == host && n->type == type) return true;
  return false;
}

#if TGZ_TEST_HOOKS
volatile long g_budget_for_tests = 0;
uint32_t RecordBudget() {
  // Read once so that the test and the result use the same value; zero means the normal budget.
  const long set = g_budget_for_tests;
  return set > 0 ? static_cast<uint32_t>(set) : kRecordBudget;
}
#else
constexpr uint32_t RecordBudget() { return kRecordBudget; }
#endif

// The failure detail of a run past its budget. Never inlined: its line buffer (8 KiB) would
// otherwise join the frame of TranslateRecord, which recurses once per nesting level.
__attribute__((noinline)) void ReportBudgetSpent(uint32_t budget) {
  diagnostics::Line what;
  what.Text("the host's records need more than ").Decimal(budget).Text(" translated records: translation abandoned");
  diagnostics::Fail(what.c_str());
}

// Counts one more record of the run; false, with a failure detail, for the first record
// past the budget. The translation then unwinds and makes no further record.
bool WithinBudget(TranslationRun& run) {
  const uint32_t budget = RecordBudget();
  if (++run.records <= budget) return true;
  ReportBudgetSpent(budget);
  return false;
}

}  // namespace

#if TGZ_TEST_HOOKS
void SetRecordBudgetForTests(uint32_t records) { g_budget_for_tests = static_cast<long>(records); }
#endif

void ExtendShortRecord(const RecordDescription& d, const void* host, uint16_t declared, unsigned char* buffer) {
  const uint16_t whole = WholeFieldBytes(d, declared);
  std::memcpy(buffer, host, whole);
  std::memset(buffer + whole, 0, d.currentSize - whole);
  // Comes last because the bytes copied from the host include its shorter size.
  Store16(buffer, 0, d.currentSize);
}

wchar_t* WidenString(const TranslationRun& run, const char* text) {
  const std::size_t n = std::strlen(text);
  // The largest accepted length, 0x7ffffffd, needs 0x7ffffffe units with the terminator, which
  // fits an int, and 0xfffffffc bytes, which fits a 32-bit size.
  if (n >= 0x7ffffffe) return nullptr;
  auto* wide = static_cast<wchar_t*>(HeapAllocate((n + 1) * sizeof(wchar_t)));
  if (!wide) return nullptr;
  const int units = static_cast<int>(n + 1);
  // The count passed includes the terminator, so it is converted along with the text.
  if (ToWide(run.settings.codePage, text, units, wide, units) == 0) {
    HeapRelease(wide);
    return nullptr;
  }
  return wide;
}

wchar_t* WidenString(const char* text, const Settings& settings) {
  // A throwaway run is enough, because the conversion reads nothing but the settings.
  TranslationRun run{settings};
  return WidenString(run, text);
}

void** AllocatePointerArray(uint32_t count) {
  if (count > 0xffffffffu / sizeof(void*)) return nullptr;  // no such array fits the address space
  return static_cast<void**>(HeapAllocate(static_cast<std::size_t>(count) * sizeof(void*)));
}

void DestroyPointerArray(RecordType type, void** array, uint32_t count) {
  // Tested before the count is used, since a record may keep a non-zero count without an array.
  if (!array) return;
  for (uint32_t i = 0; i < count; ++i) {
    DestroyRecord(type, array[i]);
    array[i] = nullptr;
  }
  HeapRelease(array);
}

void* TranslateRecord(TranslationRun& run, RecordType type, const void* hostRecord, const void* inputs) {
  if (!hostRecord) return nullptr;
  // Null here looks like any other failure to the calling rule, so a cycle or too deep a nesting
  // fails the parent instead of cutting off a branch.
  if (run.depth >= kMaxNestingDepth || OnPath(run, hostRecord, type)) return nullptr;
  if (!WithinBudget(run)) return nullptr;
  const RecordDescription& d = DescriptionOf(type);
  const auto* host = static_cast<const unsigned char*>(hostRecord);

  // Short-record extension: an older, shorter record is read from a zero-extended copy on
  // the stack; version rules still decide on the size the host declared.
  uint16_t declared = d.currentSize;
  if (d.sizeField != kNoSizeField) {
    declared = Load16(host, 0);
    if (declared < d.currentSize) {
      // Memory from alloca lasts until the function returns, not just to the end of this block, so
      // the rules below can still read the copy.
      auto* copy = static_cast<unsigned char*>(__builtin_alloca(d.currentSize));
      ExtendShortRecord(d, host, declared, copy);
      host = copy;
    }
  }

  // The rules skip absent fields without writing them, so this block has to start out zeroed.
  auto* unicode = static_cast<unsigned char*>(HeapAllocate(d.unicodeSize));
  if (!unicode) return nullptr;
  if (d.sizeField == kSizeFieldIsDeclared) Store16(unicode, 0, declared);
  else if (d.sizeField != kNoSizeField) Store16(unicode, 0, d.sizeField);
  // The link outlives this call, while the extended copy disappears with the stack frame.
  if (d.hostLink != kNoHostLink) StorePointer(unicode, d.hostLink, hostRecord);  // never the copy

  // The node holds the host's own address, not that of the copy, so that OnPath recognises a short
  // record met again.
  const PathNode node{hostRecord, type, run.path};
  run.path = &node;
  ++run.depth;
  RecordFrame frame{run, host, declared, unicode, inputs};
  bool ok = true;
  for (std::size_t i = 0; ok && i < d.ruleCount; ++i) ok = Apply(frame, d.rules[i]);
  // Undone on success and failure alike: `node` lives in this frame, and the next sibling must
  // start from the parent's path and depth.
  --run.depth;
  run.path = node.parent;

  if (!ok) {
    DestroyRecord(type, unicode);  // releases exactly what was attached so far
    return nullptr;
  }
  return unicode;
}

// The type must be the one used for translation, as it selects the rules. Fields go first because
// their pointers are stored inside the block released last.
void DestroyRecord(RecordType type, void* unicode) {
  if (!unicode) return;
  DestroyFields(DescriptionOf(type), static_cast<unsigned char*>(unicode));
  HeapRelease(unicode);
}

// ---- The public face of the engine. --------------------------------------------------

void* Translate(RecordType type, const void* host, const Settings& settings) {
  // Each call starts a fresh run, so depth and record count begin at zero. A null result means a
  // null host record or a failure, without telling which.
  TranslationRun run{settings};
  return TranslateRecord(run, type, host);
}

void Destroy(RecordType type, void* unicode) { DestroyRecord(type, unicode); }

uint16_t UnicodeSize(RecordType type) { return DescriptionOf(type).unicodeSize; }
// Gives kNoHostLink for types without a link, so callers must test for it before using the result
// as an offset.
uint16_t HostLinkOffset(RecordType type) { return DescriptionOf(type).hostLink; }
uint16_t CurrentSize(RecordType type) { return DescriptionOf(type).currentSize; }
const char* TypeName(RecordType type) { return DescriptionOf(type).name; }

}  // namespace tgz::translation
