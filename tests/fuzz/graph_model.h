#pragma once
// What the translation of a host graph must give, worked out from the host's bytes alone:
// whether it translates (no cycle, no missing required payload or null array element, no
// 16-bit count that the grid's extras would wrap, not nested deeper than the limit), how
// many Unicode records it makes (to judge the record budget), and whether the host graph
// itself is sound: every record, array and string that the translation reads lies inside
// a block of the host's memory as far as the host declared it. The rules of the record
// types come from their descriptions; how they are carried out is worked out here anew, so
// that an engine that carries out a rule wrongly disagrees with the model.
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "host_graph.h"
#include "translation/record_types.h"

namespace tgzfuzz {

using tgz::translation::RecordType;

struct Expectation {
  bool translates = true;
  uint64_t records = 0;    // Unicode records made when it translates (saturated at 2^40)
  uint32_t height = 0;     // records on the longest path
  std::string why;         // why it doesn't translate
};

// A field of the host's memory that leads to memory the host doesn't have: the address
// of the pointer (null for a root) and what is wrong.
struct HostFault {
  const void* field = nullptr;
  std::string what;
};

class GraphModel {
 public:
  // The host's memory: the graph's blocks, and regions added (a block copied elsewhere).
  explicit GraphModel(const tgzfix::HostGraph& g) : g_(g) {}
  void AddRegion(const void* at, std::size_t bytes) { extra_.emplace_back(static_cast<const unsigned char*>(at), bytes); }

  // A record of `type` as the ANSI side translates it; a GridRecord with its context.
  Expectation Expect(RecordType type, const void* host, const void* gridContext = nullptr);

  // The first unsound place met by any Expect so far (empty `what`: none).
  const HostFault& fault() const { return fault_; }
  // Every record the translations would read, with its type, in the order first met.
  const std::vector<std::pair<const void*, RecordType>>& visited() const { return visited_; }

  // Whether [at, at + bytes) lies inside one block of the host's memory.
  bool Holds(const void* at, std::size_t bytes) const;

 private:
  struct RowInputs {
    const unsigned char* context;  // the grid's context, extended; null for none
    uint16_t columns;
    uint16_t index;
  };
  struct Result {
    bool ok;
    uint64_t records;
    uint32_t height;
    std::string why;
  };
  using Key = std::tuple<const void*, RecordType, const void*, uint32_t>;

  Result Record(RecordType type, const void* host, const void* field, const RowInputs* row);
  Result Evaluate(RecordType type, const unsigned char* host, const RowInputs* row);
  bool String(const void* text, const void* field);
  bool Whole(const unsigned char* record) const;  // its size field and its declared bytes are there
  bool Unsound(const void* field, const std::string& what);

  const tgzfix::HostGraph& g_;
  std::vector<std::pair<const unsigned char*, std::size_t>> extra_;
  std::map<Key, Result> done_;
  std::map<std::pair<const void*, RecordType>, bool> onPath_;
  std::map<std::pair<const void*, RecordType>, bool> seen_;
  std::vector<std::pair<const void*, RecordType>> visited_;
  std::vector<std::vector<unsigned char>> contexts_;  // extended grid contexts
  HostFault fault_;
};

}  // namespace tgzfuzz
