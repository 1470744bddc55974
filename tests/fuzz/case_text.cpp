/*
 * Keeps a fuzzing case's memory in a form that can be printed, read back and turned into real
 * blocks. MemoryOf takes a snapshot of a host graph, Reachable prunes it and WriteMemory prints
 * it; ReadMemoryLine and Build go the other way. A pointer is held as a block number and an
 * offset, so a block's position in the vector is its identity at each step. The text must
 * therefore name a block before any data or pointer that refers to it.
 */
#include "case_text.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace tgzfuzz {
namespace {

using tgzfix::BlockKind;

// Indexed by the numeric value of BlockKind when writing, and a name's position is cast back to
// BlockKind when reading, so the order must follow the enum.
const char* const kKinds[] = {"record", "block", "text", "pointers", "unreadable"};

}  // namespace

void WriteMemory(std::ostream& o, const Memory& m) {
  for (const Block& b : m.blocks)
    o << "block " << kKinds[static_cast<int>(b.kind)] << " " << b.bytes.size() << (b.readOnly ? " readonly" : "") << "\n";
  // Each block's bytes in lines of 32, leaving out the lines that are all zero.
  for (std::size_t i = 0; i < m.blocks.size(); ++i) {
    std::string bytes = m.blocks[i].bytes;
    // Works on a copy of the block: the address in a pointer field holds only in the process that
    // made it, and the pointer lines below carry the link.
    for (const Pointer& p : m.pointers)
      if (p.block == i && p.at + 4 <= bytes.size()) std::memset(&bytes[p.at], 0, 4);
    for (std::size_t at = 0; at < bytes.size(); at += 32) {
      // A 40-byte block gives lines at 0 and 32, the second of 8 bytes. A zero line can be left
      // out because ReadMemoryLine starts a block filled with zeros.
      const std::string line = bytes.substr(at, 32);
      if (line.find_first_not_of('\0') != std::string::npos) o << "data " << i << " " << at << " " << Hex(line) << "\n";
    }
  }
  for (const Pointer& p : m.pointers) o << "pointer " << p.block << " " << p.at << " " << p.target << " " << p.offset << "\n";
}

// A word of another kind answers true with `handled` false, so the caller can try it elsewhere; a
// bad line of these three kinds leaves `handled` true.
bool ReadMemoryLine(const std::string& word, std::istream& l, Memory* m, std::string* error, bool* handled) {
  *handled = true;
  if (word == "block") {
    std::string kind, flag;
    std::size_t bytes = 0;
    if (!(l >> kind >> bytes)) return *error = "a block without kind or size", false;
    Block b;
    const auto* k = std::find(std::begin(kKinds), std::end(kKinds), kind);
    if (k == std::end(kKinds)) return *error = "unknown block kind " + kind, false;
    b.kind = static_cast<BlockKind>(k - std::begin(kKinds));
    // At most 16777216 bytes, checked before the block is allocated, so a garbled size ends in an
    // error and not in a huge allocation.
    if (bytes > (1u << 24)) return *error = "a block too large", false;
    b.readOnly = (l >> flag) && flag == "readonly";
    b.bytes.assign(bytes, '\0');
    m->blocks.push_back(b);
  } else if (word == "data") {
    std::size_t block = 0, at = 0;
    std::string hex, bytes;
    if (!(l >> block >> at >> hex) || !Unhex(hex, &bytes)) return *error = "unreadable data", false;
    if (block >= m->blocks.size() || at + bytes.size() > m->blocks[block].bytes.size())
      return *error = "data outside its block", false;
    m->blocks[block].bytes.replace(at, bytes.size(), bytes);
  } else if (word == "pointer") {
    Pointer p{};
    if (!(l >> p.block >> p.at >> p.target >> p.offset)) return *error = "unreadable pointer", false;
    if (p.block >= m->blocks.size() || p.target >= m->blocks.size() || p.at + 4 > m->blocks[p.block].bytes.size())
      return *error = "a pointer outside the blocks", false;
    m->pointers.push_back(p);
  } else {
    *handled = false;
  }
  return true;
}

std::string FaultText(const Fault& f) {
  if (!f.what) return std::string();
  return std::string(" fault=") + (f.what == 1 ? "allocation" : "conversion") + "," + std::to_string(f.mode) + "," +
         std::to_string(f.n);
}

// "allocation,2,5" reads as what 1, mode 2, n 5. A missing field becomes 0 and fails the range
// check; `f` is overwritten even when the answer is false.
bool ReadFault(const std::string& value, Fault* f) {
  std::istringstream v(value);
  std::string what, mode, n;
  std::getline(v, what, ',');
  std::getline(v, mode, ',');
  std::getline(v, n, ',');
  f->what = what == "allocation" ? 1 : what == "conversion" ? 2 : 0;
  f->mode = std::atoi(mode.c_str());
  f->n = std::atoi(n.c_str());
  return f->what && f->mode >= 1 && f->mode <= 2 && f->n >= 1;
}

Memory Reachable(const Memory& m, const std::vector<int>& roots, std::vector<int>* index) {
  std::vector<bool> keep(m.blocks.size(), false);
  std::vector<int> todo;
  for (int r : roots)
    if (r >= 0 && r < static_cast<int>(m.blocks.size()) && !keep[r]) keep[r] = true, todo.push_back(r);
  // A block is marked when it is queued, not when it is taken out, so it enters once and pointer
  // cycles end.
  while (!todo.empty()) {
    const int b = todo.back();
    todo.pop_back();
    for (const Pointer& p : m.pointers)
      if (static_cast<int>(p.block) == b && !keep[p.target]) keep[p.target] = true, todo.push_back(static_cast<int>(p.target));
  }
  Memory out;
  index->assign(m.blocks.size(), -1);
  for (std::size_t i = 0; i < m.blocks.size(); ++i)
    if (keep[i]) (*index)[i] = static_cast<int>(out.blocks.size()), out.blocks.push_back(m.blocks[i]);
  // A kept block's targets were all kept too, so neither index is -1 here.
  for (const Pointer& p : m.pointers)
    if (keep[p.block])
      out.pointers.push_back(Pointer{static_cast<uint32_t>((*index)[p.block]), p.at, static_cast<uint32_t>((*index)[p.target]), p.offset});
  return out;
}

// Needs three passes: all blocks must have addresses before pointers to them can be stored, and
// protection comes last because it would stop those writes.
void Build(const Memory& m, Built* out) {
  std::vector<tgzfix::HostRecord*> records;
  for (const Block& b : m.blocks) {
    if (b.kind == BlockKind::Unreadable) {
      out->blocks.push_back(static_cast<const unsigned char*>(out->graph.UnreadablePage()));
      // The null entry keeps `records` in step with the block numbers; pointers may lead to this
      // page but none are stored in it.
      records.push_back(nullptr);
      continue;
    }
    tgzfix::HostRecord& r = out->graph.Block(b.bytes.size());
    if (!b.bytes.empty()) r.bytes(0, b.bytes.data(), b.bytes.size());
    out->blocks.push_back(r.data());
    records.push_back(&r);
  }
  for (const Pointer& p : m.pointers)
    if (records[p.block]) records[p.block]->ptr(p.at, out->blocks[p.target] + p.offset);
  for (std::size_t i = 0; i < m.blocks.size(); ++i)
    if (m.blocks[i].readOnly && records[i]) out->graph.ReadOnly(*records[i]);
}

int BlockOf(const tgzfix::HostGraph& g, const void* address) {
  std::size_t block = 0, offset = 0;
  return address && g.Find(address, &block, &offset) && offset == 0 ? static_cast<int>(block) : -1;
}

Memory MemoryOf(const tgzfix::HostGraph& g) {
  Memory m;
  for (const tgzfix::BlockSpan& s : g.blocks()) {
    Block b;
    b.kind = s.kind;
    std::size_t bytes = s.bytes;
    // The record's first two bytes give its size. In a 100-byte block, 60 keeps 60 bytes, 0 keeps
    // 2 and 200 keeps 100.
    if (s.kind == BlockKind::Record && bytes >= 2) {
      uint16_t declared;
      std::memcpy(&declared, s.data, 2);
      bytes = std::min<std::size_t>(bytes, std::max<std::size_t>(2, declared));
    }
    b.bytes.assign(reinterpret_cast<const char*>(s.data), bytes);
    m.blocks.push_back(b);
  }
  for (const tgzfix::PointerField& f : g.pointerFields()) {
    std::size_t target = 0, offset = 0;
    // A field beyond the cut, or one whose target lies in no known block, gets no pointer entry;
    // in the latter case its raw value stays in the bytes.
    if (f.at + 4 > m.blocks[f.block].bytes.size() || !g.Find(f.target, &target, &offset)) continue;
    m.pointers.push_back(Pointer{static_cast<uint32_t>(f.block), f.at, static_cast<uint32_t>(target), static_cast<uint32_t>(offset)});
  }
  return m;
}

}  // namespace tgzfuzz
