// The settings-record fuzzer: FormatOptions records of every size, form and string offset,
// encoded and decoded, ANSI and Unicode, given to both conversions (UXFA2WFormatOptions,
// UXFW2AFormatOptions), to opening an export (UXFInitExportFormatW, and UXFInitExportFormat
// through the adapter) and to its encoding and decoding (UXFEncodeFormatOptions[W],
// UXFDecodeFormatOptions[W]); what they make goes round again and is freed with
// UXFFreeFormatOptions[W]. Every host record ends at a no-access page, some lie in
// read-only pages, some are shorter than they claim. Checked on every case: no crash or
// hang, nothing read past the record; each answer and each record made as the settings
// rules give them (worked out here from the record's bytes); the host's bytes unchanged;
// the module heap empty and no handle open at the end; the same case twice gives the same
// records. An allocation or a text conversion made to fail may turn an answer into 2, and
// nothing else.
#include <windows.h>

#include <algorithm>
#include <map>
#include <cstring>
#include <random>
#include <sstream>

#include "case_text.h"
#include "dll_faults.h"
#include "fuzz_driver.h"
#include "heap_hooks_api.h"
#include "module_under_test.h"
#include "stdcall_probe.h"
#include "temp_tree.h"
#include "tgzexport.h"

namespace tgzfuzz::options {
namespace {

using tgzfix::BlockKind;

enum class Kind { A2W, W2A, OpenW, OpenA };
const char* const kKinds[] = {"a2w", "w2a", "openw", "opena"};

// One operation: its source is a host block, a record an earlier operation made, or null.
struct Op {
  Kind kind = Kind::A2W;
  int block = -1;        // the host record
  int from = -1, part = 0;  // or the record made by operation `from` (part 0: converted or encoded, 1: decoded)
  Fault fault;
};

struct Case {
  std::string note;
  Memory memory;
  std::vector<Op> ops;
};

std::string Write(const Case& c) {
  std::ostringstream o;
  o << "tgzfuzz options 1\n";
  if (!c.note.empty()) o << "note " << c.note << "\n";
  WriteMemory(o, c.memory);
  for (const Op& op : c.ops) {
    o << "op " << kKinds[static_cast<int>(op.kind)] << " source=";
    if (op.from >= 0) o << "made:" << op.from << "." << op.part;
    else if (op.block >= 0) o << op.block;
    else o << "null";
    o << FaultText(op.fault) << "\n";
  }
  return o.str();
}

bool Read(const std::string& text, Case* c, std::string* error) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != "tgzfuzz options 1") return *error = "not an options case", false;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::istringstream l(line);
    std::string word;
    l >> word;
    bool handled = false;
    if (!ReadMemoryLine(word, l, &c->memory, error, &handled)) return false;
    if (handled) continue;
    if (word == "note") {
      c->note = line.size() > 5 ? line.substr(5) : std::string();
    } else if (word == "op") {
      Op op;
      std::string kind, pair;
      l >> kind;
      const auto* k = std::find(std::begin(kKinds), std::end(kKinds), kind);
      if (k == std::end(kKinds)) return *error = "unknown operation " + kind, false;
      op.kind = static_cast<Kind>(k - std::begin(kKinds));
      while (l >> pair) {
        if (pair.rfind("source=made:", 0) == 0) {
          op.from = std::atoi(pair.c_str() + 12);
          const std::size_t dot = pair.find('.');
          op.part = dot == std::string::npos ? 0 : std::atoi(pair.c_str() + dot + 1);
          if (op.from >= static_cast<int>(c->ops.size())) return *error = "a source made later", false;
        } else if (pair.rfind("source=", 0) == 0) {
          op.block = pair == "source=null" ? -1 : std::atoi(pair.c_str() + 7);
          if (op.block >= static_cast<int>(c->memory.blocks.size())) return *error = "no such block", false;
        } else if (pair.rfind("fault=", 0) == 0) {
          if (!ReadFault(pair.substr(6), &op.fault)) return *error = "unreadable fault", false;
        } else {
          return *error = "unknown " + pair, false;
        }
      }
      c->ops.push_back(op);
    } else {
      return *error = "unknown line " + word, false;
    }
  }
  return true;
}

// ---- What the settings rules give for a record. ------------------------------------------------

uint16_t U16(const unsigned char* p, unsigned at) { uint16_t v; std::memcpy(&v, p + at, 2); return v; }
uint32_t U32(const unsigned char* p, unsigned at) { uint32_t v; std::memcpy(&v, p + at, 4); return v; }

struct Source {
  int answer = 0;             // of taking the record: 0, or 5 when it is refused
  bool encoded = false;
  uint32_t compress = 0;
  bool hasText = false;
  std::string text;           // the string's units without the terminator, as bytes
  bool noFields = false;      // effective size 2
};

// The check every operation applies to a record it takes, and what it then reads of it.
Source Take(const void* record, unsigned width) {
  Source s;
  const auto* p = static_cast<const unsigned char*>(record);
  if (IsBadReadPtr(p, 2) || IsBadWritePtr(const_cast<unsigned char*>(p), 2)) return s.answer = 5, s;
  const uint16_t size = U16(p, 0);
  if (size < 2) return s.answer = 5, s;
  if (size < 12) return s.noFields = true, s;
  if (IsBadReadPtr(p, 12)) return s.answer = 5, s;
  const uint16_t total = U16(p, 10);
  s.compress = U32(p, 6);
  const unsigned char* text = nullptr;
  // The operation reads the string from its private copy of the block, whose size field
  // reads 12: a string that starts inside the fixed part meets those bytes, not the host's.
  std::string copy;
  if (total != 0) {
    s.encoded = true;
    if (total < 12 || IsBadReadPtr(p, total)) return s.answer = 5, s;
    const uint32_t offset = U32(p, 2);
    if (offset) {
      if (offset >= total) return s.answer = 5, s;
      bool terminated = false;  // inside the host's block
      for (std::size_t at = offset; at + width <= total && !terminated; at += width)
        terminated = p[at] == 0 && (width == 1 || p[at + 1] == 0);
      if (!terminated) return s.answer = 5, s;
      copy.assign(reinterpret_cast<const char*>(p), total);
      copy[0] = 12;
      copy[1] = 0;
      text = reinterpret_cast<const unsigned char*>(copy.data()) + offset;
    }
  } else {
    text = reinterpret_cast<const unsigned char*>(static_cast<uintptr_t>(U32(p, 2)));
  }
  if (!text) return s;
  for (std::size_t at = 0; text[at] != 0 || (width == 2 && text[at + 1] != 0); at += width)
    s.text.append(reinterpret_cast<const char*>(text + at), width);
  s.hasText = true;
  return s;
}

// The record a conversion makes, as bytes: the fixed part, then (encoded) the string's room
// or (decoded) the separate string's room after a marker.
struct Made {
  int answer = 0;
  std::string bytes;
};

std::string Fixed(uint16_t size, uint32_t path, uint32_t compress, uint16_t total) {
  std::string b(12, '\0');
  std::memcpy(&b[0], &size, 2);
  std::memcpy(&b[2], &path, 4);
  std::memcpy(&b[6], &compress, 4);
  std::memcpy(&b[10], &total, 2);
  return b;
}

Made Expected(const Source& s, bool toUnicode, bool* conversion) {
  *conversion = false;
  Made m;
  if (s.answer || s.noFields) return m.answer = 5, m;
  std::string room;
  if (s.hasText) {
    *conversion = true;
    if (toUnicode) {
      const int units = static_cast<int>(s.text.size()) + 1;
      std::wstring out(units, L'\0');
      MultiByteToWideChar(CP_ACP, 0, (s.text + '\0').data(), units, &out[0], units);
      room.assign(reinterpret_cast<const char*>(out.data()), 2 * units);
    } else {
      const int units = static_cast<int>(s.text.size() / 2) + 1;
      std::wstring in(reinterpret_cast<const wchar_t*>(s.text.data()), units - 1);
      in.push_back(L'\0');
      const int need = WideCharToMultiByte(CP_ACP, 0, in.data(), units, nullptr, 0, nullptr, nullptr);
      if (need <= 0) return m.answer = 2, m;
      room.assign(std::max(2 * units, need), '\0');
      WideCharToMultiByte(CP_ACP, 0, in.data(), units, &room[0], static_cast<int>(room.size()), nullptr, nullptr);
    }
    room.back() = 0;
    if (toUnicode) room[room.size() - 2] = 0;
  }
  if (s.encoded) {
    if (room.size() > 65535 - 12) return m.answer = 2, m;
    const auto total = static_cast<uint16_t>(12 + room.size());
    m.bytes = Fixed(total, room.empty() ? 0 : 12, s.compress, total) + room;
  } else {
    m.bytes = Fixed(12, room.empty() ? 0 : 1, s.compress, 0) + "|" + room;
  }
  return m;
}

// A record the module made, as the same bytes (the separate string's pointer as 1).
std::string BytesOf(const FormatOptions* r, std::size_t roomBytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(r);
  if (r->totalSize) return std::string(reinterpret_cast<const char*>(p), r->totalSize);
  const auto* text = reinterpret_cast<const char*>(r->folderPath.pointer);
  return Fixed(r->size, text ? 1 : 0, r->compress, r->totalSize) + "|" + (text ? std::string(text, roomBytes) : std::string());
}

// The part of a record made that carries meaning: the fixed part and the string up to its
// terminator. The bytes after it (room the record keeps) mean nothing, and only have to
// come out the same in both runs.
std::string Meaningful(const std::string& bytes, unsigned width) {
  const std::size_t start = bytes.size() > 12 && bytes[12] == '|' ? 13 : 12;
  for (std::size_t at = start; at + width <= bytes.size(); at += width)
    if (bytes[at] == 0 && (width == 1 || bytes[at + 1] == 0)) return bytes.substr(0, at + width);
  return bytes;
}

// What encoding and decoding an open export give: its path in 16-bit units.
std::string EncodedOf(const std::string& path, uint32_t compress) {
  const std::string room = path + std::string(2, '\0');
  const auto total = static_cast<uint16_t>(12 + room.size());
  return Fixed(total, 12, compress, total) + room;
}

// ---- Generation. ----------------------------------------------------------------------------------

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}
  Case Make();

 private:
  uint32_t Below(uint32_t n) { return n ? std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_) : 0; }
  bool Chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  std::string Units(unsigned width);
  int Record(Case& c, unsigned width);

  std::mt19937 rng_;
};

// A string's units without its terminator: mostly ASCII, else anything but zero.
std::string Generator::Units(unsigned width) {
  uint32_t n = Below(3) == 0 ? Below(4) : Below(40);
  if (Chance(0.03)) n = 100 + Below(300);
  if (Chance(0.01)) n = 32000 + Below(2000);  // past what an encoded block holds
  std::string s;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t u;
    switch (Below(width == 1 ? 3 : 6)) {
      case 0: u = 1 + Below(width == 1 ? 255 : 0xfffe); break;
      case 1: u = width == 1 ? 0x80 + Below(0x80) : 0xa0 + Below(0x60); break;
      case 2: u = width == 1 ? 'a' + Below(26) : 0x4e00 + Below(0x5000); break;
      case 3: u = 0xd800 + Below(0x800); break;  // a lone surrogate
      default: u = 0x20 + Below(0x5f); break;
    }
    s.append(reinterpret_cast<const char*>(&u), width);
  }
  return s;
}

// A host record of `width`-byte characters, in either form, of a size and string offset
// chosen to sit on and around every rule; answers its block.
int Generator::Record(Case& c, unsigned width) {
  const std::string text = Units(width);
  const std::string terminator(width, '\0');
  uint32_t compress = Chance(0.5) ? Below(2) : static_cast<uint32_t>(rng_());
  std::string bytes;
  if (Chance(0.5)) {
    // Decoded: the string apart, the record of 12 bytes (or what the size field claims).
    uint16_t size = 12;
    switch (Below(6)) {
      case 0: size = static_cast<uint16_t>(Below(12)); break;
      case 1: size = static_cast<uint16_t>(13 + Below(60)); break;
      case 2: if (Chance(0.2)) size = 0xffff; break;
      default: break;
    }
    bytes = std::string(12, '\0');
    std::memcpy(&bytes[0], &size, 2);
    std::memcpy(&bytes[6], &compress, 4);
    if (size > 12) bytes += std::string(std::min<std::size_t>(size, 200) - 12, '\xcc');  // to be ignored
    if (Chance(0.1)) bytes.resize(Below(static_cast<uint32_t>(bytes.size())));      // shorter than it claims
    const int block = static_cast<int>(c.memory.blocks.size());
    c.memory.blocks.push_back(Block{BlockKind::Record, bytes, Chance(0.05)});
    if (!Chance(0.1) && bytes.size() >= 6) {
      c.memory.blocks.push_back(Block{BlockKind::Text, text + terminator, false});
      c.memory.pointers.push_back(Pointer{static_cast<uint32_t>(block), 2, static_cast<uint32_t>(block + 1), 0});
    }
    return block;
  }
  // Encoded: the string inside the block, perhaps after a gap, perhaps cut off; the string's
  // offset and the total inside, on or outside the block.
  const uint32_t gap = Chance(0.7) ? 0 : Below(9);
  bytes = std::string(12 + gap, '\0') + text + (Chance(0.9) ? terminator : std::string()) + std::string(Chance(0.3) ? Below(9) : 0, '\x5a');
  uint32_t offset = 12 + gap;
  switch (Below(8)) {
    case 0: offset = 0; break;
    case 1: offset = static_cast<uint32_t>(bytes.size()); break;
    case 2: offset = Below(static_cast<uint32_t>(bytes.size()) + 4); break;
    case 3: offset = static_cast<uint32_t>(rng_()); break;
    default: break;
  }
  std::size_t total = bytes.size();
  switch (Below(8)) {
    case 0: total = Below(12); break;
    case 1: total = Below(static_cast<uint32_t>(bytes.size()) + 1); break;
    case 2: total = bytes.size() + 1 + Below(4); break;
    case 3: total = 12; break;
    default: break;
  }
  const auto total16 = static_cast<uint16_t>(std::max<std::size_t>(total, 1));
  const uint16_t size = Chance(0.8) ? total16 : static_cast<uint16_t>(Chance(0.5) ? 12 : Below(20));
  std::memcpy(&bytes[0], &size, 2);
  std::memcpy(&bytes[2], &offset, 4);
  std::memcpy(&bytes[6], &compress, 4);
  std::memcpy(&bytes[10], &total16, 2);
  if (bytes.size() > 65535) bytes.resize(65535);
  if (Chance(0.05)) bytes.resize(Below(static_cast<uint32_t>(bytes.size())));
  c.memory.blocks.push_back(Block{BlockKind::Record, bytes, Chance(0.05)});
  return static_cast<int>(c.memory.blocks.size()) - 1;
}

Case Generator::Make() {
  Case c;
  const uint32_t ops = 1 + Below(6);
  for (uint32_t i = 0; i < ops; ++i) {
    Op op;
    op.kind = static_cast<Kind>(Below(4));
    const unsigned width = op.kind == Kind::A2W ? 1 : 2;
    // A record made earlier of the width this operation takes, now and then.
    if (i > 0 && Chance(0.3)) {
      const int from = static_cast<int>(Below(i));
      const Kind k = c.ops[from].kind;
      const bool unicodeMade = k != Kind::W2A;
      if (unicodeMade == (width == 2)) {
        op.from = from;
        op.part = k == Kind::OpenW || k == Kind::OpenA ? static_cast<int>(Below(2)) : 0;
      }
    }
    if (op.from < 0) op.block = Chance(0.03) ? -1 : Record(c, width);
    if (Chance(0.35)) {
      op.fault.what = Chance(0.7) ? 1 : 2;
      op.fault.mode = 1 + static_cast<int>(Below(2));
      op.fault.n = 1 + static_cast<int>(Below(12));
    }
    c.ops.push_back(op);
  }
  return c;
}

// ---- Running a case. -----------------------------------------------------------------------------

struct Fixture {
  tgztest::ModuleUnderTest dll{L"tgzexport_hooks.dll"};
  tgztest::HeapHooks hooks{dll};
};
Fixture& TheFixture() {
  static Fixture f;
  return f;
}

// Answers seen in the first runs, by entry point, for the summary.
std::map<std::string, std::map<int32_t, long>> g_answers;

class Runner {
 public:
  Runner(const Case& c, Built& b, bool counted) : c_(c), b_(b), f_(TheFixture()), counted_(counted) {}
  std::string Run();  // what the case gave; broken_ says what broke
  std::string broken, detail;

 private:
  bool Check(bool holds, const std::string& oracle, const std::string& what) {
    if (!holds && broken.empty()) {
      broken = oracle;
      detail = "operation " + std::to_string(op_) + ": " + what;
    }
    return holds;
  }
  int32_t Call(const char* name, std::vector<uint32_t> args) {
    int delta = 0;
    const auto r = static_cast<int32_t>(tgz_call_stdcall(f_.dll.Proc(name).fn, args.data(), static_cast<int>(args.size()), &delta));
    Check(delta == 0, "calling convention", std::string(name) + " moved the stack pointer by " + std::to_string(delta));
    return r;
  }
  void Arm(const Fault& f) {
    if (f.what == 1) f_.hooks.FailAt(f.mode, f.n);
    if (f.what == 2) f_.hooks.TextFailAt(f.mode, f.n);
  }
  long Disarm(const Fault& f) {
    const long injected = f.what == 1 ? f_.hooks.Injected() : f.what == 2 ? f_.hooks.TextInjected() : 0;
    f_.hooks.FailAt(0, 0);
    f_.hooks.TextFailAt(0, 0);
    return injected;
  }
  // An answer that must be `expected`, or 2 where a failure was made to happen.
  bool Answer(const char* name, int32_t got, int32_t expected, bool faulted) {
    if (counted_) ++g_answers[std::string(name) + (faulted ? " (fault)" : "")][got];
    return Check(got == expected || (faulted && got == 2), "answer",
                 std::string(name) + " answered " + std::to_string(got) + ", not " + std::to_string(expected));
  }
  void Convert(const Op& op, const void* source);
  void Open(const Op& op, const void* source);
  void Keep(FormatOptions* r, std::size_t room, bool ansi) { made_.back().push_back({r, room, ansi}); }

  const Case& c_;
  Built& b_;
  Fixture& f_;
  bool counted_;
  int op_ = 0;
  std::string seen_;
  struct Record {
    FormatOptions* r;
    std::size_t room;  // bytes of a decoded record's separate string
    bool ansi;
  };
  std::vector<std::vector<Record>> made_;  // per operation
};

void Runner::Convert(const Op& op, const void* source) {
  const bool toUnicode = op.kind == Kind::A2W;
  const char* name = toUnicode ? "UXFA2WFormatOptions" : "UXFW2AFormatOptions";
  Source s = source ? Take(source, toUnicode ? 1 : 2) : Source{};
  bool conversion = false;
  Made expected = source ? Expected(s, toUnicode, &conversion) : Made{};
  FormatOptions* const kSentinel = reinterpret_cast<FormatOptions*>(0xDEADBEEF);
  FormatOptions* out = kSentinel;
  Arm(op.fault);
  const int32_t answer = Call(name, {tgztest::AsArg(source), tgztest::AsArg(&out)});
  const bool faulted = Disarm(op.fault) > 0;
  seen_ += std::string(name) + " " + std::to_string(answer);
  if (!Answer(name, answer, expected.answer, faulted)) return;
  if (answer != 0 || !source) {
    Check(out == nullptr, "result", std::string(name) + " left a record (or the sentinel) behind a failure or a null source");
    return;
  }
  if (!Check(out != nullptr && out != kSentinel, "result", std::string(name) + " answered 0 without a record")) return;
  const std::size_t room = expected.bytes.size() > 13 && !s.encoded ? expected.bytes.size() - 13 : 0;
  const std::string got = BytesOf(out, room);
  Keep(out, room, !toUnicode);
  const unsigned width = toUnicode ? 2 : 1;
  Check(Meaningful(got, width) == Meaningful(expected.bytes, width), "result",
        std::string(name) + " made " + Hex(got.substr(0, 64)) + ", not " + Hex(expected.bytes.substr(0, 64)));
  seen_ += " " + Hex(got);
}

void Runner::Open(const Op& op, const void* source) {
  const bool ansi = op.kind == Kind::OpenA;
  Source s;
  if (source) s = Take(source, 2);
  else s.answer = 5;
  const bool opens = s.answer == 0 && !s.noFields && s.hasText;
  void* handle = reinterpret_cast<void*>(0x77);
  const void* files = nullptr;
  Arm(op.fault);
  const int32_t answer = ansi ? Call("UXFInitExportFormat", {7u, 0u, 9u, tgztest::AsArg(source), tgztest::AsArg(&handle), tgztest::AsArg(&files)})
                              : Call("UXFInitExportFormatW", {7u, 0u, 9u, tgztest::AsArg(source), tgztest::AsArg(&handle), tgztest::AsArg(&files)});
  long injected = Disarm(op.fault);
  const char* name = ansi ? "UXFInitExportFormat" : "UXFInitExportFormatW";
  seen_ += std::string(name) + " " + std::to_string(answer);
  // The ANSI side fails with 2 when the code page lacks a character of the archive's name.
  bool nonAscii = false;
  for (std::size_t i = 0; i + 1 < s.text.size(); i += 2) nonAscii = nonAscii || U16(reinterpret_cast<const unsigned char*>(&s.text[i]), 0) > 0x7f;
  const bool mayRefuse = ansi && nonAscii && answer == 2;
  if (!mayRefuse) Answer(name, answer, opens ? 0 : 5, injected > 0);
  // Unicode: the instance stays published after a 5, so the host can read its text; the
  // adapter writes no handle when it fails.
  const bool published = answer == 0 || (!ansi && answer == 5) || (!ansi && answer == 2 && handle && handle != reinterpret_cast<void*>(0x77));
  if (ansi && answer != 0) Check(handle == reinterpret_cast<void*>(0x77), "result", "a failed ANSI opening wrote its handle");
  if (!published || !handle || handle == reinterpret_cast<void*>(0x77)) return;
  if (answer == 0) {
    // Encoding and decoding the export's options: its path in 16-bit units.
    const std::string encoded = EncodedOf(s.text, s.compress);
    const bool fits = encoded.size() <= 65535;
    FormatOptions* e = nullptr;
    uint16_t size = 0;
    Arm(op.fault);
    const int32_t ea = Call(ansi ? "UXFEncodeFormatOptions" : "UXFEncodeFormatOptionsW", {tgztest::AsArg(handle), tgztest::AsArg(&e), tgztest::AsArg(&size)});
    const bool encodeFaulted = Disarm(op.fault) > 0;
    seen_ += " encode " + std::to_string(ea);
    if (Answer("encoding", ea, fits ? 0 : 2, encodeFaulted) && ea == 0 && Check(e != nullptr, "result", "encoding made no record")) {
      Keep(e, 0, false);
      Check(BytesOf(e, 0) == encoded && size == e->totalSize, "result", "encoding made " + Hex(BytesOf(e, 0).substr(0, 64)));
      seen_ += Hex(BytesOf(e, 0));
    } else {
      Keep(nullptr, 0, false);
    }
    FormatOptions* d = nullptr;
    Arm(op.fault);
    const int32_t da = Call(ansi ? "UXFDecodeFormatOptions" : "UXFDecodeFormatOptionsW", {tgztest::AsArg(handle), tgztest::AsArg(&d)});
    const bool decodeFaulted = Disarm(op.fault) > 0;
    seen_ += " decode " + std::to_string(da);
    if (Answer("decoding", da, 0, decodeFaulted) && da == 0 && Check(d != nullptr, "result", "decoding made no record")) {
      const std::size_t room = s.text.size() + 2;
      Keep(d, room, false);
      const std::string want = Fixed(12, 1, s.compress, 0) + "|" + s.text + std::string(2, '\0');
      Check(BytesOf(d, room) == want, "result", "decoding made " + Hex(BytesOf(d, room).substr(0, 64)));
    } else {
      Keep(nullptr, 0, false);
    }
  }
  const int32_t closed = ansi ? Call("UXFTermExportFormat", {tgztest::AsArg(handle), 0u}) : Call("UXFTermExportFormatW", {tgztest::AsArg(handle), 0u});
  Check(closed == 0, "answer", "closing answered " + std::to_string(closed));
}

std::string Runner::Run() {
  f_.hooks.Track();
  const long handlesBefore = f_.hooks.OpenHandles();
  for (op_ = 0; op_ < static_cast<int>(c_.ops.size()) && broken.empty(); ++op_) {
    const Op& op = c_.ops[op_];
    made_.emplace_back();
    const void* source = b_.address(op.block);
    if (op.from >= 0) {
      const auto& earlier = made_[op.from];
      source = op.part < static_cast<int>(earlier.size()) ? earlier[op.part].r : nullptr;
    }
    if (op.kind == Kind::A2W || op.kind == Kind::W2A) Convert(op, source);
    else Open(op, source);
    seen_ += "\n";
  }
  // Every record made goes back, by either name; then nothing may be left.
  bool ansiName = false;
  for (const auto& records : made_)
    for (const Record& r : records)
      if (r.r) Check(Call((ansiName = !ansiName) ? "UXFFreeFormatOptions" : "UXFFreeFormatOptionsW", {0u, tgztest::AsArg(r.r)}) == 0,
                     "answer", "freeing a record answered non-zero");
  const tgztest::HeapCounts counts = f_.hooks.Count();
  Check(counts.live == 0, "heap", std::to_string(counts.live) + " blocks live once every record made was freed");
  Check(counts.unknown_releases == 0, "heap", std::to_string(counts.unknown_releases) + " releases of blocks the module never allocated");
  const long handles = f_.hooks.OpenHandles() - handlesBefore;
  Check(handles == 0, "handles", std::to_string(handles) + " more handles open than before the case");
  f_.hooks.StopTracking();
  return seen_;
}

class OptionsFuzzer : public Fuzzer {
 public:
  const char* name() const override { return "options"; }
  std::string Generate(uint32_t seed) override {
    Case c = Generator(seed).Make();
    c.note = "seed " + std::to_string(seed);
    return Write(c);
  }
  Verdict Run(const std::string& text) override {
    Case c;
    std::string error;
    if (!Read(text, &c, &error)) return Broken("case", error);
    Built b;
    Build(c.memory, &b);
    const std::vector<unsigned char> before = b.graph.Snapshot();
    Runner first(c, b, true);
    const std::string seen = first.Run();
    if (!first.broken.empty()) return Broken(first.broken, first.detail);
    if (b.graph.Snapshot() != before) return Broken("host bytes", "a host record changed");
    Runner second(c, b, false);
    if (second.Run() != seen) return Broken("repeat", second.broken.empty() ? "the second run gave other answers or records" : second.detail);
    return {};
  }
  std::string Summary() const override {
    std::string s = "answers:";
    for (const auto& entry : g_answers) {
      s += " " + entry.first + " {";
      for (const auto& count : entry.second) s += " " + std::to_string(count.first) + ":" + std::to_string(count.second);
      s += " }";
    }
    return s;
  }
  // Each operation less that no later one takes its record from.
  std::vector<std::string> Smaller(const std::string& text) override {
    Case c;
    std::string error;
    std::vector<std::string> out;
    if (!Read(text, &c, &error)) return out;
    // First the blocks no operation reaches.
    std::vector<int> roots, index;
    for (const Op& op : c.ops) roots.push_back(op.block);
    Case compact = c;
    compact.memory = Reachable(c.memory, roots, &index);
    if (compact.memory.blocks.size() < c.memory.blocks.size()) {
      for (Op& op : compact.ops)
        if (op.block >= 0) op.block = index[op.block];
      out.push_back(Write(compact));
    }
    for (std::size_t i = 0; i < c.ops.size(); ++i) {
      Case smaller = c;
      smaller.ops.erase(smaller.ops.begin() + i);
      bool uses = false;
      for (Op& op : smaller.ops) {
        if (op.from == static_cast<int>(i)) uses = true;
        else if (op.from > static_cast<int>(i)) --op.from;
      }
      if (!uses) out.push_back(Write(smaller));
    }
    return out;
  }
};

}  // namespace
}  // namespace tgzfuzz::options

int main(int argc, char** argv) {
  tgzfuzz::options::OptionsFuzzer fuzzer;
  return tgzfuzz::FuzzMain(fuzzer, argc, argv);
}
