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

LeafClaims* Find(uint64_t leaf) {
  for (LeafClaims* l = g_leaves; l; l = l->next)
    if (l->leaf == leaf) return l;
  return nullptr;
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
  LeafClaims* l = Find(leaf);
  if (!l) {
    l = static_cast<LeafClaims*>(HeapAllocate(sizeof(LeafClaims)));
    if (!l) {
      *outOfMemory = true;
      return 0;
    }
    *l = LeafClaims{g_leaves, leaf, 0, {}};
    g_leaves = l;
  }
  const unsigned bit = FirstClear(l->bits, from - 1, last);
  if (bit == last) {
    if (l->count == 0) Give(leaf, 0);  // nothing held: the leaf goes again
    return 0;
  }
  l->bits[bit / 32] |= 1u << (bit % 32);
  ++l->count;
  return bit + 1;
}

void NameClaims::Give(uint64_t leaf, unsigned number) {
  Holding hold(g_lock);
  LeafClaims** at = &g_leaves;
  while (*at && (*at)->leaf != leaf) at = &(*at)->next;
  LeafClaims* l = *at;
  if (!l) return;
  if (number >= 1 && number <= kLastNumber && (l->bits[(number - 1) / 32] & (1u << ((number - 1) % 32)))) {
    l->bits[(number - 1) / 32] &= ~(1u << ((number - 1) % 32));
    --l->count;
  }
  if (l->count == 0) {
    *at = l->next;
    HeapRelease(l);
  }
}

}  // namespace tgz
