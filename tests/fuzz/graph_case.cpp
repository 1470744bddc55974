/*
 * Turns a case into line-based text and back, so a failing case can be stored, replayed and cut
 * down. Write puts the header first, then the note, the memory and one line per step; Read walks
 * the lines in that order and fills a fresh Case. Memory lines go through the helpers of
 * case_text.h, and steps are handled here. Fields that Write leaves out come back as the defaults
 * of Step, so a default changed there also changes what stored cases mean.
 */
#include "graph_case.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace tgzfuzz::graph {
namespace {

// Indexed by the value of Op, in both directions: the order here must match the enum, so "job" at
// index 1 is Op::Job.
const char* const kOps[] = {"open", "job", "service", "endjob"};

// Takes the units' bytes in memory order, so on Windows the letter A (0x0041) gives 4100.
std::string TextHex(const std::u16string& text) {
  return Hex(std::string(reinterpret_cast<const char*>(text.data()), 2 * text.size()));
}

}  // namespace

std::string Write(const Case& c) {
  std::ostringstream o;
  o << "tgzfuzz graph 1\n";
  if (!c.note.empty()) o << "note " << c.note << "\n";
  WriteMemory(o, c.memory);
  for (const Step& s : c.steps) {
    o << "step " << kOps[static_cast<int>(s.op)];
    if (s.op == Op::Service) o << " service=" << s.service << " answer=" << s.answer;
    if (s.op == Op::Open || s.op == Op::Service) o << " root=" << s.root;
    if (s.op == Op::Service) {
      o << " link=" << s.link << " from=" << s.from << " null=" << (s.nullArgument ? 1 : 0) << " values=" << s.values[0]
        << "," << s.values[1] << "," << s.values[2] << "," << s.values[3];
      // These fields are written for service 62 alone; on another service they are dropped and
      // read back as defaults.
      if (s.service == 62) {
        o << " tagged=" << (s.tagged ? 1 : 0) << " type=" << s.valueType << " formatting=" << s.formattingLink;
        // The leading u keeps an empty text ("u") apart from a null pointer ("-").
        o << " text=" << (s.hasText ? "u" + TextHex(s.text) : std::string("-"));
      }
    }
    if (s.op == Op::Job) o << " size=" << s.jobSize;
    o << FaultText(s.fault);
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
  // The message is built in full before it is assigned, so a caller may pass *error itself as
  // `what`.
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
    bool handled = false;
    if (!ReadMemoryLine(word, l, &c->memory, error, &handled)) return bad(*error);
    if (handled) continue;
    if (word == "note") {
      c->note = line.size() > 5 ? line.substr(5) : std::string();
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
        // Unsigned parsing keeps values above 2147483647, which strtol would clamp where long has
        // 32 bits.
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
          // With fewer than four items the remaining values stay 0, and items after the fourth are
          // ignored.
          for (int i = 0; i < 4 && std::getline(v, item, ','); ++i) s.values[i] = static_cast<uint32_t>(std::strtoul(item.c_str(), nullptr, 10));
        } else if (key == "tagged") s.tagged = value == "1";
        else if (key == "type") s.valueType = static_cast<uint16_t>(number32());
        else if (key == "formatting") s.formattingLink = signed32();
        else if (key == "text") {
          s.hasText = value != "-";
          std::string bytes;
          // An odd number of bytes can't form whole UTF-16 units, so it is refused.
          if (s.hasText && (value.empty() || value[0] != 'u' || !Unhex(value.substr(1), &bytes) || bytes.size() % 2))
            return bad("unreadable text");
          s.text.assign(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
        } else if (key == "size") s.jobSize = static_cast<uint16_t>(number32());
        else if (key == "budget") s.budget = number32();
        else if (key == "generated") s.generated = signed32();
        else if (key == "fault") {
          if (!ReadFault(value, &s.fault)) return bad("unreadable fault");
        } else {
          return bad("unknown key " + key);
        }
      }
      // Counts the blocks read so far, so a block's line must come before a step that names it. A
      // reference of -1 means none and passes.
      const int blocks = static_cast<int>(c->memory.blocks.size());
      for (int ref : {s.root, s.link, s.formattingLink})
        if (ref >= blocks) return bad("a step names a block that isn't there");
      // The step isn't stored yet, so the size is its own index: the third step may take results 0
      // and 1, not 2.
      if (s.from >= static_cast<int>(c->steps.size())) return bad("a step takes the result of a later one");
      c->steps.push_back(s);
    } else {
      return bad("unknown line " + word);
    }
  }
  return true;
}

}  // namespace tgzfuzz::graph
