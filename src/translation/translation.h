#pragma once
// Record translation: turns a host record in its 8-bit form, with everything it points to,
// into a separately allocated graph of Unicode records, and destroys such graphs.
//
// - Translate(type, host, settings) answers the new Unicode record, or null for a null host
//   record and for every failure (memory, an unconvertible string, a missing required
//   payload, a cycle, a graph nested deeper than kMaxNestingDepth). A failure leaves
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

void* Translate(RecordType type, const void* host, const Settings& settings);
void Destroy(RecordType type, void* unicode);

uint16_t UnicodeSize(RecordType type);
uint16_t HostLinkOffset(RecordType type);  // 0xffff for types without a host link
uint16_t CurrentSize(RecordType type);
const char* TypeName(RecordType type);

}  // namespace tgz::translation
