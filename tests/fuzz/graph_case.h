#pragma once
// One case of the host-graph fuzzer: the host's memory (blocks and the pointers between
// them) and the steps an ANSI host and the Unicode side take on one export. Written as
// text, so that a reproducer reads back into the very same bytes wherever it is built.
//
//   tgzfuzz graph 1
//   note <anything>
//   block <kind> <bytes>              kinds: record block text pointers unreadable
//   data <block> <offset> <hex>       bytes (pointer fields hold zero here)
//   pointer <block> <offset> <target block> <target offset>
//   step <op> key=value ...           open, job, service, endjob
#include <cstdint>
#include <string>
#include <vector>

#include "host_graph.h"

namespace tgzfuzz::graph {

struct Block {
  tgzfix::BlockKind kind = tgzfix::BlockKind::Block;
  std::string bytes;  // empty for the unreadable page
};

struct Pointer {
  uint32_t block, at;        // where the pointer is kept
  uint32_t target, offset;   // what it points to
};

struct Memory {
  std::vector<Block> blocks;
  std::vector<Pointer> pointers;
};

enum class Op { Open, Job, Service, EndJob };

// An allocation or text conversion made to fail during one step (mode 1: only the n-th,
// 2: the n-th and every later one), and the record budget of its translations.
struct Fault {
  int what = 0;  // 0 none, 1 allocation, 2 text conversion
  int mode = 0;
  int n = 0;
};

struct Step {
  Op op = Op::Open;
  int service = 0;
  int32_t answer = 0;      // the host service's answer
  int root = -1;           // open: the InitRecord; service: the record the host returns
  int link = -1;           // the host record that argument #1 links to
  int from = -1;           // argument #1 is the result of that earlier step, not a stand-in
  bool nullArgument = false;
  uint32_t values[4] = {}; // the plain values among the arguments
  // Service 62: the value object's tagged value (its value type), the text argument
  // (UTF-16 units; `hasText` false: a null pointer) and the formatting's host link.
  bool tagged = false;
  uint16_t valueType = 0;
  bool hasText = false;
  std::u16string text;
  int formattingLink = -1;
  uint16_t jobSize = 138;  // job: the host JobRecord's declared size
  Fault fault;
  uint32_t budget = 0;     // 0: the module's own
  int generated = -1;      // what the graph generator says of the root: 1 translates, 0 not, -1 unknown
};

struct Case {
  std::string note;
  Memory memory;
  std::vector<Step> steps;
};

std::string Write(const Case& c);
// False, with what doesn't read, for a text that is no case.
bool Read(const std::string& text, Case* c, std::string* error);

// The memory built as fenced host blocks; `blocks[i]` is the address of block i.
struct Built {
  tgzfix::HostGraph graph{tgzfix::Placement::Fenced};
  std::vector<const unsigned char*> blocks;
  const void* address(int block) const { return block < 0 ? nullptr : blocks[block]; }
};
void Build(const Memory& m, Built* out);

// The memory of a host graph as its builders left it: each record block cut to its declared
// size (the bytes beyond it are no part of the record), pointer fields to blocks as pointers,
// every other value as it is. `block` receives the block index of each address asked for.
Memory MemoryOf(const tgzfix::HostGraph& g);
int BlockOf(const tgzfix::HostGraph& g, const void* address);

}  // namespace tgzfuzz::graph
