#pragma once
// The translation engine: carries out the field rules of a record description (translation)
// and walks them again to release what a Unicode record owns (destruction). Hand-written
// steps (Treatment::Custom) use the helpers declared here.
#include <cstdint>
#include <cstring>

#include "translation/field_rules.h"
#include "translation/translation.h"

namespace tgz::translation {

// Unaligned little-endian access: records are packed on 2-byte boundaries.
inline uint16_t Load16(const unsigned char* record, unsigned offset) {
  uint16_t v; std::memcpy(&v, record + offset, 2); return v;
}
inline uint32_t Load32(const unsigned char* record, unsigned offset) {
  uint32_t v; std::memcpy(&v, record + offset, 4); return v;
}
inline void* LoadPointer(const unsigned char* record, unsigned offset) {
  void* p; std::memcpy(&p, record + offset, sizeof p); return p;
}
inline void Store16(unsigned char* record, unsigned offset, uint16_t v) { std::memcpy(record + offset, &v, 2); }
inline void Store32(unsigned char* record, unsigned offset, uint32_t v) { std::memcpy(record + offset, &v, 4); }
inline void StorePointer(unsigned char* record, unsigned offset, const void* p) {
  std::memcpy(record + offset, &p, sizeof p);
}

// The records on the way from the root to the record being translated; a record met again
// on this path would make the translation endless.
struct PathNode {
  const void* host;
  RecordType type;
  const PathNode* parent;
};

// One call of Translate: the settings it was given, the path to the record in hand and the
// records made so far against the budget (kRecordBudget).
struct TranslationRun {
  Settings settings;
  int depth = 0;                     // records on the path
  const PathNode* path = nullptr;
  uint32_t records = 0;              // records made, the failed ones included
};

// One record under translation.
struct RecordFrame {
  TranslationRun& run;
  const unsigned char* host;  // the host record, extended with zeros where it was short
  uint16_t declared;          // the size the host declared in its own record
  unsigned char* unicode;
  const void* inputs;         // inputs particular to the type (grid rows), else null
};

const RecordDescription& DescriptionOf(RecordType type);

// Short-record extension of a host record whose declared size is below the type's current
// size: `buffer` (current size bytes) receives the fields that the declared size covers
// completely, zeros for the rest, and the current size in its size field. A field that
// the declared size ends inside is absent like the fields beyond it: a pointer reads null,
// a number zero.
void ExtendShortRecord(const RecordDescription& d, const void* host, uint16_t declared, unsigned char* buffer);

// Translates one host record of `type` (null gives null) below the current path.
void* TranslateRecord(TranslationRun& run, RecordType type, const void* host, const void* inputs = nullptr);
// Releases what the record owns and the record itself; null is accepted.
void DestroyRecord(RecordType type, void* unicode);

// A new 16-bit copy of a non-null 8-bit string in the run's code page; null on failure.
wchar_t* WidenString(const TranslationRun& run, const char* text);
// A zeroed array of `count` pointers; null when memory runs out or the size cannot be had.
void** AllocatePointerArray(uint32_t count);
// Destroys the non-null entries of an array of `count` records and frees the array.
void DestroyPointerArray(RecordType type, void** array, uint32_t count);

}  // namespace tgz::translation
