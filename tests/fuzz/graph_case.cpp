#include "graph_case.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace tgzfuzz::graph {
namespace {

using tgzfix::BlockKind;

const char* const kKinds[] = {"record", "block", "text", "pointers", "unreadable"};
const char* const kOps[] = {"open", "job", "service", "endjob"};

std::string Hex(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

bool Unhex(const std::string& hex, std::string* out) {
  if (hex.size() % 2) return false;
  out->clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    auto nibble = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi << 4 | lo));
  }
  return true;
}

std::string TextHex(const std::u16string& text) {
  return Hex(std::string(reinterpret_cast<const char*>(text.data()), 2 * text.size()));
}

}  // namespace

std::string Write(const Case& c) {
  std::ostringstream o;
  o << "tgzfuzz graph 1\n";
  if (!c.note.empty()) o << "note " << c.note << "\n";
  for (const Block& b : c.memory.blocks) o << "block " << kKinds[static_cast<int>(b.kind)] << " " << b.bytes.size() << "\n";
  // Each block's bytes in lines of 32, leaving out the lines that are all zero.
  for (std::size_t i = 0; i < c.memory.blocks.size(); ++i) {
    std::string bytes = c.memory.blocks[i].bytes;
    for (const Pointer& p : c.memory.pointers)
      if (p.block == i && p.at + 4 <= bytes.size()) std::memset(&bytes[p.at], 0, 4);
    for (std::size_t at = 0; at < bytes.size(); at += 32) {
      const std::string line = bytes.substr(at, 32);
      if (line.find_first_not_of('\0') != std::string::npos) o << "data " << i << " " << at << " " << Hex(line) << "\n";
    }
  }
  for (const Pointer& p : c.memory.pointers) o << "pointer " << p.block << " " << p.at << " " << p.target << " " << p.offset << "\n";
  for (const Step& s : c.steps) {
    o << "step " << kOps[static_cast<int>(s.op)];
    if (s.op == Op::Service) o << " service=" << s.service << " answer=" << s.answer;
    if (s.op == Op::Open || s.op == Op::Service) o << " root=" << s.root;
    if (s.op == Op::Service) {
      o << " link=" << s.link << " from=" << s.from << " null=" << (s.nullArgument ? 1 : 0) << " values=" << s.values[0]
        << "," << s.values[1] << "," << s.values[2] << "," << s.values[3];
      if (s.service == 62) {
        o << " tagged=" << (s.tagged ? 1 : 0) << " type=" << s.valueType << " formatting=" << s.formattingLink;
        o << " text=" << (s.hasText ? "u" + TextHex(s.text) : std::string("-"));
      }
    }
    if (s.op == Op::Job) o << " size=" << s.jobSize;
    if (s.fault.what) o << " fault=" << (s.fault.what == 1 ? "allocation" : "conversion") << "," << s.fault.mode << "," << s.fault.n;
    if (s.budget) o << " budget=" << s.budget;
    if (s.generated >= 0) o << " generated=" << s.generated;
    o << "\n";
  }
  return o.str();
}

bool Read(const std::string& text, Case* c, std::string* error) {
  *c = Case{};
  std::istringstream in(text);
  std::string line;
  int number = 0;
  auto bad = [&](const std::string& what) {
    *error = "line " + std::to_string(number) + ": " + what;
    return false;
  };
  if (!std::getline(in, line) || line != "tgzfuzz graph 1") return bad("not a graph case");
  ++number;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty()) continue;
    std::istringstream l(line);
    std::string word;
    l >> word;
    if (word == "note") {
      c->note = line.size() > 5 ? line.substr(5) : std::string();
    } else if (word == "block") {
      std::string kind;
      std::size_t bytes = 0;
      if (!(l >> kind >> bytes)) return bad("a block without kind or size");
      Block b;
      const auto* k = std::find(std::begin(kKinds), std::end(kKinds), kind);
      if (k == std::end(kKinds)) return bad("unknown block kind " + kind);
      b.kind = static_cast<BlockKind>(k - std::begin(kKinds));
      if (bytes > (1u << 24)) return bad("a block too large");
      b.bytes.assign(bytes, '\0');
      c->memory.blocks.push_back(b);
    } else if (word == "data") {
      std::size_t block = 0, at = 0;
      std::string hex, bytes;
      if (!(l >> block >> at >> hex) || !Unhex(hex, &bytes)) return bad("unreadable data");
      if (block >= c->memory.blocks.size() || at + bytes.size() > c->memory.blocks[block].bytes.size())
        return bad("data outside its block");
      c->memory.blocks[block].bytes.replace(at, bytes.size(), bytes);
    } else if (word == "pointer") {
      Pointer p{};
      if (!(l >> p.block >> p.at >> p.target >> p.offset)) return bad("unreadable pointer");
      if (p.block >= c->memory.blocks.size() || p.target >= c->memory.blocks.size() ||
          p.at + 4 > c->memory.blocks[p.block].bytes.size())
        return bad("a pointer outside the blocks");
      c->memory.pointers.push_back(p);
    } else if (word == "step") {
      std::string op;
      l >> op;
      const auto* k = std::find(std::begin(kOps), std::end(kOps), op);
      if (k == std::end(kOps)) return bad("unknown step " + op);
      Step s;
      s.op = static_cast<Op>(k - std::begin(kOps));
      std::string pair;
      while (l >> pair) {
        const std::size_t eq = pair.find('=');
        if (eq == std::string::npos) return bad("not key=value: " + pair);
        const std::string key = pair.substr(0, eq), value = pair.substr(eq + 1);
        auto number32 = [&] { return static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10)); };
        auto signed32 = [&] { return static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10)); };
        if (key == "service") s.service = signed32();
        else if (key == "answer") s.answer = signed32();
        else if (key == "root") s.root = signed32();
        else if (key == "link") s.link = signed32();
        else if (key == "from") s.from = signed32();
        else if (key == "null") s.nullArgument = value == "1";
        else if (key == "values") {
          std::istringstream v(value);
          std::string item;
          for (int i = 0; i < 4 && std::getline(v, item, ','); ++i) s.values[i] = static_cast<uint32_t>(std::strtoul(item.c_str(), nullptr, 10));
        } else if (key == "tagged") s.tagged = value == "1";
        else if (key == "type") s.valueType = static_cast<uint16_t>(number32());
        else if (key == "formatting") s.formattingLink = signed32();
        else if (key == "text") {
          s.hasText = value != "-";
          std::string bytes;
          if (s.hasText && (value.empty() || value[0] != 'u' || !Unhex(value.substr(1), &bytes) || bytes.size() % 2))
            return bad("unreadable text");
          s.text.assign(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
        } else if (key == "size") s.jobSize = static_cast<uint16_t>(number32());
        else if (key == "budget") s.budget = number32();
        else if (key == "generated") s.generated = signed32();
        else if (key == "fault") {
          std::istringstream v(value);
          std::string what, mode, n;
          std::getline(v, what, ',');
          std::getline(v, mode, ',');
          std::getline(v, n, ',');
          s.fault.what = what == "allocation" ? 1 : what == "conversion" ? 2 : 0;
          s.fault.mode = std::atoi(mode.c_str());
          s.fault.n = std::atoi(n.c_str());
          if (!s.fault.what || s.fault.mode < 1 || s.fault.mode > 2 || s.fault.n < 1) return bad("unreadable fault");
        } else {
          return bad("unknown key " + key);
        }
      }
      const int blocks = static_cast<int>(c->memory.blocks.size());
      for (int ref : {s.root, s.link, s.formattingLink})
        if (ref >= blocks) return bad("a step names a block that isn't there");
      if (s.from >= static_cast<int>(c->steps.size())) return bad("a step takes the result of a later one");
      c->steps.push_back(s);
    } else {
      return bad("unknown line " + word);
    }
  }
  return true;
}

void Build(const Memory& m, Built* out) {
  std::vector<tgzfix::HostRecord*> records;
  for (const Block& b : m.blocks) {
    if (b.kind == BlockKind::Unreadable) {
      out->blocks.push_back(static_cast<const unsigned char*>(out->graph.UnreadablePage()));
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
    if (f.at + 4 > m.blocks[f.block].bytes.size() || !g.Find(f.target, &target, &offset)) continue;
    m.pointers.push_back(Pointer{static_cast<uint32_t>(f.block), f.at, static_cast<uint32_t>(target), static_cast<uint32_t>(offset)});
  }
  return m;
}

}  // namespace tgzfuzz::graph
