#pragma once
// Record translation: turns a host record in its 8-bit form, with everything it points to,
// into a separately allocated graph of Unicode records, and destroys such graphs.
//
// - Translate(type, host, settings) answers the new Unicode record, or null for a null host
//   record and for every failure (memory, an unconvertible string, a missing required
//   payload, a cycle, a graph nested deeper than kMaxNestingDepth, more records than
//   kRecordBudget). A failure leaves
//   nothing allocated. Host records are only read.
// - Destroy(type, unicode) releases the record and everything it owns, depth first.
// - The Unicode records are laid out by the descriptions in the *_records.cpp files; their
//   sizes and host-link offsets are UnicodeSize() and HostLinkOffset().
#include <windows.h>

#include <cstdint>

#include "translation/record_types.h"

namespace tgz::translation {

// What a translation reads of its adapter.
struct Settings {
  UINT codePage;            // every 8-bit string is converted with this code page
  uint32_t interfaceValue;  // decides the pointer check and the object groups' reference lists
};

// Records nested deeper than this below the record passed to Translate fail the translation.
// Real graphs are a few dozen levels deep; at this depth a translation needs well under
// 1 MiB of stack (measured by the depth test).
constexpr int kMaxNestingDepth = 1000;

// The budget of one translation (one call of Translate, TranslateGrid or TranslateGridRow,
// with everything below it): 1,000,000 Unicode records. A host graph that reaches one
// record along many paths gets a copy for each path, so a few dozen host records can ask
// for billions of copies; the record past the budget fails the translation as a failed
// allocation does, and the translation unwinds completely.
constexpr uint32_t kRecordBudget = 1000000;
#if TGZ_TEST_HOOKS
// The test build can lower the budget of the translations that follow; 0 restores it.
void SetRecordBudgetForTests(uint32_t records);
#endif

void* Translate(RecordType type, const void* host, const Settings& settings);
void Destroy(RecordType type, void* unicode);

// A grid with the host GridObjectRecord that gives the cell counts of rows written by older
// hosts (either may be null). Translate(GridRecord, ...) is the same without a context.
void* TranslateGrid(const void* grid, const void* context, const Settings& settings);
// One row of a grid: its context, the grid's adjusted column count and the row's index.
// Translate(GridRowRecord, ...) is the same without a context: an older row gets no cells.
void* TranslateGridRow(const void* row, const void* context, uint16_t columns, uint16_t index,
                       const Settings& settings);

// WidenString on its own: a new 16-bit copy of a non-null 8-bit string in the settings'
// code page; null when memory runs out or the string can't be converted.
wchar_t* WidenString(const char* text, const Settings& settings);

uint16_t UnicodeSize(RecordType type);
uint16_t HostLinkOffset(RecordType type);  // 0xffff for types without a host link
uint16_t CurrentSize(RecordType type);
const char* TypeName(RecordType type);

}  // namespace tgz::translation
