#include "export/name_claims.h"

#include <cstddef>

#include "support/heap.h"
#include "support/module_lock.h"

namespace tgz {
namespace {

constexpr std::size_t kWords = (NameClaims::kLastNumber + 31) / 32;

// One leaf with at least one number held; bit n-1 stands for number n.
struct LeafClaims {
  LeafClaims* next;
  uint64_t leaf;
  unsigned count;
  uint32_t bits[kWords];
};

ModuleLock g_lock;
LeafClaims* g_leaves = nullptr;

// The link that points to `leaf`'s claims (at the end of the list when there are none).
LeafClaims** Find(uint64_t leaf) {
  LeafClaims** at = &g_leaves;
  while (*at && (*at)->leaf != leaf) at = &(*at)->next;
  return at;
}

// Frees the claims `*at` points to once they hold no number.
void DropIfEmpty(LeafClaims** at) {
  LeafClaims* l = *at;
  if (l->count) return;
  *at = l->next;
  HeapRelease(l);
}

// The first clear bit from `from` (0-based) below `end`, or `end`.
unsigned FirstClear(const uint32_t* bits, unsigned from, unsigned end) {
  for (unsigned i = from; i < end;) {
    const uint32_t word = bits[i / 32] >> (i % 32);
    if (word != (0xffffffffu >> (i % 32))) {
      unsigned step = 0;
      while ((word >> step) & 1) ++step;
      return i + step < end ? i + step : end;
    }
    i = (i / 32 + 1) * 32;  // every bit left in this word is set
  }
  return end;
}

}  // namespace

unsigned NameClaims::Claim(uint64_t leaf, unsigned from, unsigned last, bool* outOfMemory) {
  *outOfMemory = false;
  if (last > kLastNumber) last = kLastNumber;
  if (from < 1 || from > last) return 0;
  Holding hold(g_lock);
  LeafClaims** at = Find(leaf);
  if (!*at) {
    *at = static_cast<LeafClaims*>(HeapAllocate(sizeof(LeafClaims)));
    if (!*at) {
      *outOfMemory = true;
      return 0;
    }
    **at = LeafClaims{nullptr, leaf, 0, {}};
  }
  LeafClaims* l = *at;
  const unsigned bit = FirstClear(l->bits, from - 1, last);
  if (bit == last) {
    DropIfEmpty(at);
    return 0;
  }
  l->bits[bit / 32] |= 1u << (bit % 32);
  ++l->count;
  return bit + 1;
}

void NameClaims::Give(uint64_t leaf, unsigned number) {
  Holding hold(g_lock);
  LeafClaims** at = Find(leaf);
  LeafClaims* l = *at;
  if (!l) return;
  if (number >= 1 && number <= kLastNumber && (l->bits[(number - 1) / 32] & (1u << ((number - 1) % 32)))) {
    l->bits[(number - 1) / 32] &= ~(1u << ((number - 1) % 32));
    --l->count;
  }
  DropIfEmpty(at);
}

}  // namespace tgz
