#pragma once
// The parts of a fuzzing case's text that the fuzzers share. The host's memory: blocks and
// the pointers between them, written so that a reproducer reads back into the very same
// bytes wherever it is built, and built again as fenced host blocks (each ends where a
// no-access page begins):
//
//   block <kind> <bytes> [readonly]     kinds: record block text pointers unreadable
//   data <block> <offset> <hex>         bytes (pointer fields hold zero here)
//   pointer <block> <offset> <target block> <target offset>
//
// And a failure made to happen during one call: fault=allocation|conversion,<mode>,<n>.
#include "hex_text.h"
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "host_graph.h"

namespace tgzfuzz {

struct Block {
  tgzfix::BlockKind kind = tgzfix::BlockKind::Block;
  std::string bytes;      // empty for the unreadable page
  bool readOnly = false;  // its pages can be read, not written
};

struct Pointer {
  uint32_t block, at;        // where the pointer is kept
  uint32_t target, offset;   // what it points to
};

struct Memory {
  std::vector<Block> blocks;
  std::vector<Pointer> pointers;
};

void WriteMemory(std::ostream& o, const Memory& m);
// A block, data or pointer line (its first word already read) into `m`. Answers false with
// `error` set when the line doesn't read; `handled` says whether it was one of them.
bool ReadMemoryLine(const std::string& word, std::istream& line, Memory* m, std::string* error, bool* handled);

// The memory without the blocks that no pointer leads to from `roots` (the blocks a case's
// steps name); `index` receives each old block's new number, -1 for a block that went.
Memory Reachable(const Memory& m, const std::vector<int>& roots, std::vector<int>* index);

// The memory built as fenced host blocks; `blocks[i]` is the address of block i.
struct Built {
  tgzfix::HostGraph graph{tgzfix::Placement::Fenced};
  std::vector<const unsigned char*> blocks;
  const void* address(int block) const { return block < 0 ? nullptr : blocks[block]; }
};
void Build(const Memory& m, Built* out);

// The memory of a host graph as its builders left it: each record block cut to its declared
// size (the bytes beyond it are no part of the record), pointer fields to blocks as pointers,
// every other value as it is.
Memory MemoryOf(const tgzfix::HostGraph& g);
// The block that starts at `address`, or -1.
int BlockOf(const tgzfix::HostGraph& g, const void* address);

// An allocation or text conversion of the module made to fail (mode 1: only the n-th,
// 2: the n-th and every later one).
struct Fault {
  int what = 0;  // 0 none, 1 allocation, 2 text conversion
  int mode = 0;
  int n = 0;
};
std::string FaultText(const Fault& f);          // " fault=..." or empty
bool ReadFault(const std::string& value, Fault* f);

}  // namespace tgzfuzz
