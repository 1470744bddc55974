// The host-graph fuzzer: an ANSI host opens an export with a generated InitRecord graph,
// starts a job with a JobRecord whose services return generated records, and the Unicode
// side calls every service thunk, through the test build of the DLL. Every block of the
// host's memory ends at a no-access page. Checked on every case:
//  - no crash and no hang (the driver's handlers), nothing read past what the host declared
//    (the fences), every call removes its own arguments;
//  - the answers, and which results are null, as the graph model says: a failure only
//    where an allocation or a conversion was made to fail, or the record budget, a cycle,
//    a missing payload, a null element or the nesting limit applies; a translated result
//    holds as many records as the model counts, and each cache holds what was handed out;
//  - the host's bytes unchanged;
//  - once the export is closed, the module heap holds exactly the results the Unicode side
//    was handed, no block was released twice, and no handle is open;
//  - the case run a second time gives byte-identical Unicode records.
// Cases are generated graphs (tests/fixtures/random_graphs), deep chains and shared levels,
// and mutations of them (declared sizes, counts, kinds, flags, pointers and strings).
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "../adapter/ansi_api.h"
#include "../adapter/host_services.h"
#include "dll_faults.h"
#include "fuzz_driver.h"
#include "graph_case.h"
#include "graph_model.h"
#include "random_graphs.h"
#include "shared_graphs.h"
#include "temp_tree.h"
#include "translation/engine.h"
#include "unicode_image.h"

namespace tgzfuzz::graph {
namespace {

namespace tr = tgz::translation;
using RT = tr::RecordType;
using tgzfix::BlockKind;

constexpr uint32_t kModuleBudget = tr::kRecordBudget;

// ---- The services as the Unicode side sees them. --------------------------------------------

enum class Shape { Zero, Values, Linked, Cached, HandedOut, Text, Redirect };

struct Service {
  int n;
  Shape shape;
  uint16_t link = 0;          // where argument #1 carries its host link
  RT result = RT::Count;      // the record type the host returns
  unsigned cache = 0;         // the adapter's field that keeps the result
};

const Service kServices[] = {
    {10, Shape::Zero}, {14, Shape::Values}, {18, Shape::Zero}, {22, Shape::Zero}, {26, Shape::Zero},
    {30, Shape::Zero}, {34, Shape::Zero}, {38, Shape::Values}, {42, Shape::Values}, {46, Shape::Zero},
    {50, Shape::Linked, 0x18}, {54, Shape::Cached, 0x14, RT::ServiceTextsRecord, tgztest::kCache54},
    {58, Shape::Linked, 0x14}, {62, Shape::Cached, 0x14, RT::ServiceTextsRecord, tgztest::kCache54},
    {66, Shape::Cached, 0x48, RT::GridRecord, tgztest::kCache66}, {70, Shape::Linked, 0x34},
    {74, Shape::HandedOut, 0x74, RT::FontRecord}, {78, Shape::HandedOut, 0x48, RT::ObjectAttributesRecord},
    {82, Shape::Cached, 0x24, RT::FormattingRecord, tgztest::kCache82},
    {86, Shape::Cached, 0x50, RT::ObjectTextsRecord, tgztest::kCache86},
    {90, Shape::Cached, 0x58, RT::GroupTextsRecord, tgztest::kCache90}, {94, Shape::Redirect, 0x14},
    {98, Shape::Values}, {102, Shape::Zero}, {106, Shape::HandedOut, 0x74, RT::FontRecord}, {110, Shape::Zero},
    {114, Shape::Cached, 0x24, RT::FormattingRecord, tgztest::kCache82}, {118, Shape::Zero}, {122, Shape::Zero},
    {126, Shape::Cached, 0x14, RT::TextObjectRecord, tgztest::kCache126}, {130, Shape::Text, 0x14},
    {134, Shape::Cached, 0x48, RT::GridRecord, tgztest::kCache66},
};

const Service& ServiceOf(int n) {
  for (const Service& s : kServices)
    if (s.n == n) return s;
  return kServices[0];
}

bool Translates(const Service& s) { return s.shape == Shape::Cached || s.shape == Shape::HandedOut; }

// ---- Memory edits. ---------------------------------------------------------------------------

int PointerIndex(const Memory& m, uint32_t block, uint32_t at) {
  for (std::size_t i = 0; i < m.pointers.size(); ++i)
    if (m.pointers[i].block == block && m.pointers[i].at == at) return static_cast<int>(i);
  return -1;
}

void ClearPointer(Memory& m, uint32_t block, uint32_t at) {
  const int i = PointerIndex(m, block, at);
  if (i >= 0) m.pointers.erase(m.pointers.begin() + i);
  std::string& bytes = m.blocks[block].bytes;
  if (at + 4 <= bytes.size()) std::memset(&bytes[at], 0, 4);
}

// A field beyond the block (of a record shorter than the field's type) stays as it is.
void SetPointer(Memory& m, uint32_t block, uint32_t at, int target, uint32_t offset = 0) {
  if (at + 4 > m.blocks[block].bytes.size()) return;
  ClearPointer(m, block, at);
  if (target >= 0) m.pointers.push_back(Pointer{block, at, static_cast<uint32_t>(target), offset});
}

int NewBlock(Memory& m, BlockKind kind, std::string bytes) {
  m.blocks.push_back(Block{kind, std::move(bytes)});
  return static_cast<int>(m.blocks.size()) - 1;
}

// Resizes a block; pointers that no longer fit go.
void Resize(Memory& m, uint32_t block, std::size_t bytes, char fill) {
  m.blocks[block].bytes.resize(bytes, fill);
  m.pointers.erase(std::remove_if(m.pointers.begin(), m.pointers.end(),
                                  [&](const Pointer& p) { return p.block == block && p.at + 4 > bytes; }),
                   m.pointers.end());
}

uint16_t Load16(const std::string& bytes, std::size_t at) {
  uint16_t v = 0;
  if (at + 2 <= bytes.size()) std::memcpy(&v, &bytes[at], 2);
  return v;
}
void Store(std::string& bytes, std::size_t at, const void* v, std::size_t n) {
  if (at + n <= bytes.size()) std::memcpy(&bytes[at], v, n);
}

// ---- What a case's roots are, for the model. ---------------------------------------------------

struct Root {
  RT type;
  int block;
  int context;  // a grid's context (its link), or -1
};

std::vector<Root> RootsOf(const Case& c) {
  std::vector<Root> roots;
  for (const Step& s : c.steps) {
    if (s.op == Op::Open && s.root >= 0) roots.push_back({RT::InitRecord, s.root, -1});
    if (s.op == Op::Service && s.root >= 0 && Translates(ServiceOf(s.service))) {
      const Service& svc = ServiceOf(s.service);
      roots.push_back({svc.result, s.root, svc.result == RT::GridRecord ? s.link : -1});
    }
  }
  return roots;
}

// Makes the host's memory sound: every pointer that the model finds leading where the host
// has no memory (a field a mutation made readable, a count past its array) becomes null.
void Sanitize(Case& c) {
  for (int round = 0; round < 200; ++round) {
    Built b;
    Build(c.memory, &b);
    GraphModel model(b.graph);
    for (const Root& r : RootsOf(c)) model.Expect(r.type, b.address(r.block), b.address(r.context));
    const HostFault& f = model.fault();
    if (f.what.empty()) return;
    std::size_t block = 0, offset = 0;
    if (f.field && b.graph.Find(f.field, &block, &offset)) {
      ClearPointer(c.memory, static_cast<uint32_t>(block), static_cast<uint32_t>(offset));
      continue;
    }
    // A root that is not sound itself: the step takes none.
    for (Step& s : c.steps) s.root = -1;
  }
}

// ---- Generation. --------------------------------------------------------------------------------

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}
  Case Make();

 private:
  uint32_t Below(uint32_t n) { return n ? std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_) : 0; }
  bool Chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  std::u16string WideText();
  void Mutate(Case& c);
  void ChooseBudgets(Case& c);

  std::mt19937 rng_;
};

std::u16string Generator::WideText() {
  std::u16string s;
  const uint32_t n = Below(12);
  for (uint32_t i = 0; i < n; ++i) {
    switch (Below(6)) {
      case 0: s += static_cast<char16_t>(0xa0 + Below(0x60)); break;      // Latin-1
      case 1: s += static_cast<char16_t>(0x4e00 + Below(0x5000)); break;  // CJK
      case 2: s += static_cast<char16_t>(0xd800 + Below(0x800)); break;   // a lone surrogate
      case 3: s += u"\U0001F600"; break;                                   // a pair
      default: s += static_cast<char16_t>(0x20 + Below(0x5f)); break;
    }
  }
  return s;
}

Case Generator::Make() {
  tgzfix::RandomGraphOptions options;
  options.plantFailures = Chance(0.5);
  options.shareRecords = Chance(0.7);
  options.shortRecords = Chance(0.85);
  options.maxDepth = 2 + static_cast<int>(Below(6));
  options.maxArray = static_cast<int>(Below(5));
  options.anyBytes = Chance(0.5);
  tgzfix::HostGraph g;
  tgzfix::RandomGraphGenerator graphs(static_cast<uint32_t>(rng_()), options);
  // The steps with the addresses of their records, until the memory is written down.
  struct Planned {
    Step step;
    const void* root;
    const void* link;
    int generated = -1;  // the generator's word on the root
  };
  std::vector<Planned> plan;
  std::ostringstream note;
  note << "depth " << options.maxDepth << " arrays " << options.maxArray << (options.plantFailures ? " planted" : "");

  // Opening: a random InitRecord, a chain near the nesting limit, shared levels, or none.
  const void* init = nullptr;
  int initValid = -1;
  const uint32_t pick = Below(20);
  if (pick == 1) {
    const int levels = 331 + static_cast<int>(Below(5));  // 3 records a level: 994 to 1006 below the root
    init = g.Record(128).ptr(0x6a, tgzfix::SharedLevels(g, 1, levels)).get();
    note << ", a chain of " << levels << " levels";
  } else if (pick == 2) {
    const int width = 2 + static_cast<int>(Below(30)), levels = 2 + static_cast<int>(Below(6));
    init = g.Record(128).ptr(0x6a, tgzfix::SharedLevels(g, width, levels)).get();
    note << ", shared levels " << width << "x" << levels;
  } else if (pick != 0) {
    const tgzfix::RandomGraph made = graphs.Generate(g, RT::InitRecord);
    init = made.root.host;
    initValid = made.valid ? 1 : 0;
  }
  plan.push_back({Step{}, init, nullptr, initValid});
  Step job;
  job.op = Op::Job;
  const uint32_t size = Below(10);
  job.jobSize = size < 7 ? 138 : size == 7 ? 134 : size == 8 ? 130 : static_cast<uint16_t>(139 + Below(40));
  plan.push_back({job, nullptr, nullptr});

  static const int kTranslating[] = {54, 62, 66, 74, 78, 82, 86, 90, 106, 114, 126, 130, 134};
  const uint32_t services = Below(10);
  for (uint32_t i = 0; i < services; ++i) {
    // Mostly services that translate what the host returns.
    const Service& svc = Chance(0.7) ? ServiceOf(kTranslating[Below(sizeof kTranslating / sizeof kTranslating[0])])
                                     : kServices[Below(sizeof kServices / sizeof kServices[0])];
    Step s;
    s.op = Op::Service;
    s.service = svc.n;
    s.answer = Chance(0.8) ? 0 : static_cast<int32_t>(1 + Below(12));
    for (uint32_t& v : s.values) v = static_cast<uint32_t>(rng_());
    const void* result = nullptr;
    const void* link = nullptr;
    int valid = -1;
    if (Translates(svc) && !Chance(0.1)) {
      const tgzfix::RandomGraph made = graphs.Generate(g, svc.result);
      result = made.root.host;
      link = made.root.context;
      valid = made.valid ? 1 : 0;
    } else if (svc.shape == Shape::Text && !Chance(0.1)) {
      std::string text(Below(14), 'x');
      for (char& ch : text) ch = static_cast<char>(Chance(0.5) ? 1 + Below(255) : 'a' + Below(26));
      result = g.Text(text);
    }
    if (!link && svc.result != RT::GridRecord && !Chance(0.2)) link = g.Block(4).get();  // the host never reads it
    s.nullArgument = Chance(0.05);
    if (svc.n == 62) {
      s.tagged = Chance(0.8);
      const uint32_t t = Below(4);
      s.valueType = static_cast<uint16_t>(t < 2 ? 10 + t : Below(20));
      s.hasText = Chance(0.9);
      s.text = WideText();
    }
    // Now and then the Unicode side passes on a result it was given earlier.
    const bool passable = Translates(svc) && svc.result != RT::GridRecord && svc.result != RT::ServiceTextsRecord &&
                          svc.result != RT::TextObjectRecord;
    if (passable && Chance(0.25)) {
      for (int k = static_cast<int>(plan.size()) - 1; k >= 0; --k) {
        const Step& earlier = plan[k].step;
        if (earlier.op == Op::Service && ServiceOf(earlier.service).result == svc.result) {
          s.from = k;
          break;
        }
      }
    }
    plan.push_back({s, result, link, valid});
  }

  Case c;
  c.note = note.str();
  c.memory = MemoryOf(g);
  for (const Planned& p : plan) {
    Step s = p.step;
    s.root = BlockOf(g, p.root);
    s.link = BlockOf(g, p.link);
    s.generated = s.root >= 0 ? p.generated : -1;
    c.steps.push_back(s);
  }
  if (Chance(0.4)) Mutate(c);
  ChooseBudgets(c);
  return c;
}

// The record budget of each translating step: the module's own for graphs it handles
// quickly, else a low one; and now and then exactly the records the graph needs, or one
// less. In a third of the cases one of these steps has an allocation or a text conversion
// fail, somewhere among the ones its translation makes.
void Generator::ChooseBudgets(Case& c) {
  Built b;
  Build(c.memory, &b);
  GraphModel model(b.graph);
  std::vector<std::pair<Step*, uint64_t>> translating;
  for (Step& s : c.steps) {
    if (s.op == Op::Service && s.service == 62 && s.hasText) translating.push_back({&s, 2});
    if (s.root < 0 || (s.op == Op::Service && !Translates(ServiceOf(s.service)))) continue;
    const RT type = s.op == Op::Open ? RT::InitRecord : ServiceOf(s.service).result;
    const Expectation e = model.Expect(type, b.address(s.root), type == RT::GridRecord ? b.address(s.link) : nullptr);
    if (e.records > 100000) s.budget = 1 + Below(50000);
    else if (e.records > 0 && Chance(0.3)) s.budget = static_cast<uint32_t>(e.records) - (Chance(0.5) && e.records > 1 ? 1 : 0);
    else if (Chance(0.1)) s.budget = 1 + Below(static_cast<uint32_t>(e.records) + 2);
    translating.push_back({&s, std::min<uint64_t>(e.records, 100000)});
  }
  if (translating.empty() || !Chance(0.35)) return;
  const auto [s, records] = translating[Below(static_cast<uint32_t>(translating.size()))];
  s->fault.what = Chance(0.7) ? 1 : 2;
  s->fault.mode = 1 + static_cast<int>(Below(2));
  // A record takes one allocation and its strings and arrays more; a little past the end
  // injects nothing, which must give the full answer.
  s->fault.n = 1 + static_cast<int>(Below(static_cast<uint32_t>(3 * records + 8)));
}

// One to three edits of the records the roots reach, then the memory made sound again.
void Generator::Mutate(Case& c) {
  Built b;
  Build(c.memory, &b);
  GraphModel model(b.graph);
  for (const Root& r : RootsOf(c)) model.Expect(r.type, b.address(r.block), b.address(r.context));
  std::vector<std::pair<uint32_t, RT>> records;  // block, type
  for (const auto& v : model.visited()) {
    std::size_t block = 0, offset = 0;
    if (b.graph.Find(v.first, &block, &offset) && offset == 0) records.push_back({static_cast<uint32_t>(block), v.second});
  }
  if (records.empty()) return;
  std::ostringstream note;
  const uint32_t edits = 1 + Below(3);
  for (uint32_t e = 0; e < edits; ++e) {
    const auto [block, type] = records[Below(static_cast<uint32_t>(records.size()))];
    const tr::RecordDescription& d = tr::DescriptionOf(type);
    std::string& bytes = c.memory.blocks[block].bytes;
    const std::size_t r = Below(static_cast<uint32_t>(d.ruleCount));
    const tr::FieldRule& f = d.rules[r];
    const uint32_t what = Below(6);
    if (what == 0 && d.sizeField != tr::kNoSizeField) {
      // The declared size: inside a field, on a field's end, around the current size, or far beyond.
      uint16_t declared;
      switch (Below(5)) {
        case 0: declared = static_cast<uint16_t>(Below(4)); break;
        case 1: declared = static_cast<uint16_t>(f.at + 1 + Below(std::max<uint8_t>(f.width, 1))); break;
        case 2: declared = static_cast<uint16_t>(d.currentSize - 1 + Below(3)); break;
        case 3: declared = static_cast<uint16_t>(d.currentSize + Below(64)); break;
        default: declared = Chance(0.1) ? 0xffff : static_cast<uint16_t>(Below(d.currentSize + 8)); break;
      }
      const std::size_t old = bytes.size();
      Resize(c.memory, block, std::max<std::size_t>(2, declared), '\0');
      for (std::size_t at = std::max<std::size_t>(old, d.currentSize); at < bytes.size(); ++at) bytes[at] = '\xcd';
      Store(bytes, 0, &declared, 2);
      note << " size " << tr::TypeName(type) << "=" << declared;
    } else if (what == 1 && (f.treatment == tr::Treatment::Array || f.treatment == tr::Treatment::NumberArray ||
                             (type == RT::GridRecord && f.at == 0x0a) || (type == RT::GridRowRecord && f.at == 0x08))) {
      // A count, with its array grown or cut to match.
      const bool rows = type == RT::GridRecord && f.at == 0x0a, cells = type == RT::GridRowRecord && f.at == 0x08;
      const bool wide = (f.flags & tr::kCountIsWide) || cells;
      const uint16_t countAt = rows ? 0x06 : cells ? 0x14 : f.ref;
      const uint32_t old = wide ? (countAt + 4u <= bytes.size() ? *reinterpret_cast<const uint32_t*>(&bytes[countAt]) : 0)
                                : Load16(bytes, countAt);
      uint32_t count;
      switch (Below(5)) {
        case 0: count = Below(2); break;
        case 1: count = old + 1; break;
        case 2: count = old ? old - 1 : 0; break;
        case 3: count = wide ? 0x10000 + Below(2) : 0xfffe + Below(2); break;
        default: count = old * 2 + 1; break;
      }
      count = std::min<uint32_t>(count, 0x10001);
      if (wide) Store(bytes, countAt, &count, 4);
      else { const uint16_t c16 = static_cast<uint16_t>(count); Store(bytes, countAt, &c16, 2); }
      const int at = PointerIndex(c.memory, block, f.at);
      const unsigned element = f.treatment == tr::Treatment::NumberArray ? f.elementBytes : 4;
      // Grids count one extra row when their flag is set: room for it too.
      const std::size_t room = std::size_t{count + 1} * element;
      if (at >= 0) {
        const uint32_t array = c.memory.pointers[at].target;
        std::string& a = c.memory.blocks[array].bytes;
        const std::size_t was = a.size();
        std::vector<Pointer> elements;
        for (const Pointer& p : c.memory.pointers)
          if (p.block == array) elements.push_back(p);
        Resize(c.memory, array, std::max(room, was), '\0');
        if (element == 4 && !elements.empty())
          for (std::size_t i = was / 4; i < room / 4; ++i)
            if (!Chance(0.05)) {
              const Pointer& copy = elements[Below(static_cast<uint32_t>(elements.size()))];
              c.memory.pointers.push_back(Pointer{array, static_cast<uint32_t>(4 * i), copy.target, copy.offset});
            }
        if (element != 4)
          for (std::size_t i = was; i < c.memory.blocks[array].bytes.size(); ++i)
            c.memory.blocks[array].bytes[i] = static_cast<char>(Below(256));
      }
      note << " count " << tr::TypeName(type) << "@" << countAt << "=" << count;
    } else if (what == 2 && f.treatment == tr::Treatment::KindValue) {
      // A kind, with a value that fits it where one is at hand.
      const uint16_t kind = Chance(0.7) ? f.kinds->rules[Below(static_cast<uint32_t>(f.kinds->count))].kind
                                        : static_cast<uint16_t>(Below(12));
      Store(bytes, f.ref, &kind, 2);
      const tr::KindRule k = f.kinds->Find(kind);
      if (k.treatment == tr::KindTreatment::Translated || k.treatment == tr::KindTreatment::Required) {
        int target = -1;
        for (const auto& other : records)
          if (other.second == k.type && Chance(0.5)) target = static_cast<int>(other.first);
        SetPointer(c.memory, block, f.at, target);
      } else if (k.treatment == tr::KindTreatment::OwnedCopy8) {
        std::string eight(8, '\0');
        for (char& ch : eight) ch = static_cast<char>(Below(256));
        SetPointer(c.memory, block, f.at, NewBlock(c.memory, BlockKind::Block, eight));
      }
      note << " kind " << tr::TypeName(type) << "=" << kind;
    } else if (what == 3 && (f.treatment == tr::Treatment::Nested || f.treatment == tr::Treatment::FlaggedNested)) {
      // A nested record shared with another place, one that closes a loop, none, or the
      // same record one byte off (sound only where the bytes there declare what is there).
      int target = -1;
      for (const auto& other : records)
        if (other.second == f.type && Chance(0.5)) target = static_cast<int>(other.first);
      const int at = PointerIndex(c.memory, block, f.at);
      if (at >= 0 && Chance(0.3)) target = static_cast<int>(c.memory.pointers[at].target);
      SetPointer(c.memory, block, f.at, target, target >= 0 && at >= 0 && Chance(0.3) ? 1 : 0);
      if (f.treatment == tr::Treatment::FlaggedNested && Chance(0.5)) {
        const uint32_t flag = Chance(0.5) ? 0 : 1;
        Store(bytes, f.ref, &flag, 4);
      }
      note << " nested " << tr::TypeName(type) << "@" << f.at << "->" << target;
    } else if (what == 4 && (f.treatment == tr::Treatment::String || f.treatment == tr::Treatment::StringOrTempDir)) {
      // A string one byte further on (one character shorter), or new bytes of any value.
      const int at = PointerIndex(c.memory, block, f.at);
      if (at >= 0 && Chance(0.5)) {
        Pointer& p = c.memory.pointers[at];
        if (p.offset + 1 < c.memory.blocks[p.target].bytes.size()) ++p.offset;
      } else {
        std::string text(Below(40), 'x');
        for (char& ch : text) ch = static_cast<char>(1 + Below(255));
        SetPointer(c.memory, block, f.at, NewBlock(c.memory, BlockKind::Text, text + '\0'));
      }
      note << " string " << tr::TypeName(type) << "@" << f.at;
    } else if (what == 5 && f.treatment == tr::Treatment::Array && f.condition) {
      const uint32_t flag = Chance(0.5) ? 0 : 1 + Below(9);
      Store(bytes, f.condition, &flag, 4);
      note << " condition " << tr::TypeName(type) << "=" << flag;
    }
  }
  c.note += ", mutated:" + note.str();
  for (Step& s : c.steps) s.generated = -1;  // the generator's word was on the graph before
  Sanitize(c);
}

// ---- Running a case. ------------------------------------------------------------------------------

// The module under test and its host, for the whole run.
struct Fixture {
  tgztest::AnsiApi api{L"tgzexport_hooks.dll"};
  tgztest::HeapHooks hooks{api.dll()};
  tgztest::HostServices host;
  std::wstring folder;
  Fixture() {
    folder = tgztest::SystemTempFolder() + L"graphfuzz";
    CreateDirectoryW(folder.c_str(), nullptr);
  }
};
Fixture& TheFixture() {
  static Fixture f;
  return f;
}

std::string Hex32(uint32_t v) {
  char s[16];
  std::snprintf(s, sizeof s, "%08x", v);
  return s;
}

// What the first runs of the cases met, for the summary.
struct Stats {
  long opened = 0, initTranslated = 0, initRefused = 0, calls = 0, results = 0, nullResults = 0, faulted = 0,
       overBudget = 0, modelRefused = 0;
} g_stats;

// One run of a case's steps; what it saw, for the comparison with the second run.
struct Outcome {
  std::vector<std::string> images;
  std::string broken, detail;
  bool ok() const { return broken.empty(); }
};

class Runner {
 public:
  Runner(const Case& c, Built& b, bool counted) : c_(c), b_(b), f_(TheFixture()), model_(b.graph), counted_(counted) {}
  Outcome Run();

 private:
  bool Check(bool holds, const std::string& oracle, const std::string& detail) {
    if (!holds && out_.ok()) {
      out_.broken = oracle;
      out_.detail = "step " + std::to_string(step_) + ": " + detail;
    }
    return holds;
  }
  uint32_t Call(const void* fn, const std::vector<uint32_t>& args) {
    int delta = 0;
    const uint32_t r = tgz_call_stdcall(fn, args.data(), static_cast<int>(args.size()), &delta);
    Check(delta == 0, "calling convention", "the stack pointer moved by " + std::to_string(delta) + " bytes");
    return r;
  }
  uint32_t Export(const char* name, const std::vector<uint32_t>& args) {
    return Call(f_.api.dll().Proc(name).fn, args);
  }
  std::string HostName(const void* p) const {
    std::size_t block = 0, offset = 0;
    if (b_.graph.Find(p, &block, &offset)) return std::to_string(block) + "+" + std::to_string(offset);
    return "x" + Hex32(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)));
  }
  UnicodeImage Image(RT type, const void* u) {
    return ImageOf(type, u, [this](const void* p) { return HostName(p); });
  }
  Expectation Expect(RT type, const void* root, const void* context) {
    return model_.Expect(type, root, type == RT::GridRecord ? context : nullptr);
  }
  bool WithinBudget(const Expectation& e, uint32_t budget) const { return e.records <= (budget ? budget : kModuleBudget); }
  void Arm(const Step& s) {
    f_.hooks.TranslationBudget(static_cast<int>(s.budget));
    if (s.fault.what == 1) f_.hooks.FailAt(s.fault.mode, s.fault.n);
    if (s.fault.what == 2) f_.hooks.TextFailAt(s.fault.mode, s.fault.n);
  }
  long Disarm(const Step& s) {
    long injected = 0;
    if (s.fault.what == 1) injected = f_.hooks.Injected();
    if (s.fault.what == 2) injected = f_.hooks.TextInjected();
    f_.hooks.FailAt(0, 0);
    f_.hooks.TextFailAt(0, 0);
    f_.hooks.TranslationBudget(0);
    return injected;
  }
  // A Unicode record that the Unicode side passes as argument #1: a stand-in that holds only
  // its host link, so reading any other byte of it past the link faults.
  const void* StandIn(uint16_t linkAt, const void* link) {
    tgzfix::HostRecord& r = standIns_.Block(linkAt + 4u);
    r.ptr(linkAt, link);
    return r.get();
  }
  const void* Argument(const Step& s, const Service& svc, const void** link);
  void Open(const Step& s);
  void StartJob(const Step& s);
  void CallService(const Step& s);
  void Close();

  // The model's verdict on a root against the generator's, and the summary's counts.
  void Judged(const Step& s, const Expectation& e, long injected, const void* result) {
    if (s.generated >= 0)
      Check(e.translates == (s.generated == 1), "model",
            std::string("the graph model says the root ") + (e.translates ? "translates" : "fails (" + e.why + ")") +
                ", the generator says otherwise");
    if (!counted_) return;
    g_stats.faulted += injected > 0;
    g_stats.results += result != nullptr;
    g_stats.nullResults += result == nullptr;
    g_stats.modelRefused += !e.translates;
    g_stats.overBudget += e.translates && !WithinBudget(e, s.budget);
  }

  const Case& c_;
  Built& b_;
  Fixture& f_;
  GraphModel model_;
  bool counted_;
  tgzfix::HostGraph standIns_{tgzfix::Placement::Fenced};
  Outcome out_;
  int step_ = 0;
  void* handle_ = nullptr;
  const JobRecord* job_ = nullptr;
  JobRecord hostJob_{};
  std::vector<void*> results_;         // per step: the Unicode result handed out
  std::map<unsigned, int> lastOfCache_;  // adapter cache field -> last step that filled it
  long callerOwned_ = 0;               // blocks of the results handed out to the Unicode side
  long releasedHostBlocks_ = 0;        // the host's blocks that service 106 released
  long handlesBefore_ = 0;
};

Outcome Runner::Run() {
  f_.host.Reset();
  f_.hooks.Track();
  handlesBefore_ = f_.hooks.OpenHandles();
  results_.assign(c_.steps.size(), nullptr);
  for (step_ = 0; step_ < static_cast<int>(c_.steps.size()) && out_.ok(); ++step_) {
    const Step& s = c_.steps[step_];
    if (s.op == Op::Open) Open(s);
    else if (!handle_) continue;  // no export: nothing else to do
    else if (s.op == Op::Job) StartJob(s);
    else if (s.op == Op::Service) CallService(s);
    else if (s.op == Op::EndJob) Check(Export("UXFEndJob", {tgztest::AsArg(handle_)}) == 0, "answer", "UXFEndJob answered non-zero");
  }
  Close();
  f_.hooks.StopTracking();
  return out_;
}

void Runner::Open(const Step& s) {
  if (handle_) return;  // one export a case
  const std::wstring& path = f_.folder;
  FormatOptions o{};
  o.size = 12;
  o.folderPath.pointer = path.c_str();
  o.compress = 0;
  const void* init = b_.address(s.root);
  const Expectation e = s.root >= 0 ? Expect(RT::InitRecord, init, nullptr) : Expectation{};
  const OutputFileListA* files = nullptr;
  void* handle = nullptr;
  Arm(s);
  const int32_t code = static_cast<int32_t>(
      Export("UXFInitExportFormat", {7u, tgztest::AsArg(init), 9u, tgztest::AsArg(&o), tgztest::AsArg(&handle), tgztest::AsArg(&files)}));
  const long injected = Disarm(s);
  if (injected == 0 && !Check(code == 0, "answer", "UXFInitExportFormat answered " + std::to_string(code))) return;
  if (!Check(code == 0 || code == 2, "answer", "UXFInitExportFormat answered " + std::to_string(code) + " under a fault")) return;
  if (code != 0) return;
  handle_ = handle;
  const auto* translated = tgztest::PointerField<const void>(handle_, tgztest::kInitRecord);
  const bool expected = init && e.translates && WithinBudget(e, s.budget);
  if (s.root >= 0) Judged(s, e, injected, translated);
  if (counted_) {
    ++g_stats.opened;
    g_stats.initTranslated += translated != nullptr;
  }
  if (injected == 0) {
    Check(!!translated == expected, "translation",
          std::string("the InitRecord ") + (translated ? "translated" : "did not translate") +
              (e.translates ? "" : " (the model: " + e.why + ")") + ", " + std::to_string(e.records) + " records, budget " +
              std::to_string(s.budget));
  } else {
    Check(!translated || expected, "translation", "an InitRecord translated that the model says can't be");
  }
  if (translated) {
    const UnicodeImage image = Image(RT::InitRecord, translated);
    Check(static_cast<uint64_t>(image.records) == e.records, "translation",
          "the translated InitRecord holds " + std::to_string(image.records) + " records, the model counts " +
              std::to_string(e.records));
    out_.images.push_back("open:" + image.bytes);
  } else {
    out_.images.push_back("open:null");
  }
}

void Runner::StartJob(const Step& s) {
  hostJob_ = f_.host.job;  // the thunks read it at every call: it lives as long as the run
  hostJob_.size = s.jobSize;
  Arm(s);
  const int32_t code = static_cast<int32_t>(Export("UXFStartJob", {tgztest::AsArg(handle_), tgztest::AsArg(&hostJob_)}));
  const long injected = Disarm(s);
  if (!Check(code == 0 || (injected > 0 && code == 2), "answer", "UXFStartJob answered " + std::to_string(code))) return;
  job_ = code == 0 ? tgztest::PointerField<const JobRecord>(handle_, tgztest::kUnicodeJob) : nullptr;
  if (!job_) return;
  Check(!job_->services[(130 - 10) / 4] == (s.jobSize < 134) && !job_->services[(134 - 10) / 4] == (s.jobSize < 138),
        "job record", "services 130 and 134 for a host record of " + std::to_string(s.jobSize) + " bytes");
  lastOfCache_.clear();
}

const void* Runner::Argument(const Step& s, const Service& svc, const void** link) {
  *link = b_.address(s.link);
  if (s.nullArgument) {
    *link = nullptr;
    return nullptr;
  }
  if (s.from >= 0 && results_[s.from]) {
    // A result may be passed on while its cache still holds it; handed-out ones always.
    const Service& earlier = ServiceOf(c_.steps[s.from].service);
    const bool alive = earlier.shape == Shape::HandedOut ||
                       (lastOfCache_.count(earlier.cache) && lastOfCache_[earlier.cache] == s.from);
    if (alive) {
      *link = tgztest::PointerField<const void>(results_[s.from], svc.link);
      return results_[s.from];
    }
  }
  return StandIn(svc.link, *link);
}

void Runner::CallService(const Step& s) {
  if (!job_) return;
  const Service& svc = ServiceOf(s.service);
  const void* fn = job_->services[(s.service - 10) / 4];
  if (!fn) return;  // absent for a short host record
  tgztest::HostServices& host = f_.host;
  host.Reset();
  host.answer[s.service] = s.answer;
  void* heapCopy = nullptr;
  if (s.root >= 0 && s.service == 106) {
    // The host allocates this one on the process heap, and the adapter releases it.
    const std::string& bytes = c_.memory.blocks[s.root].bytes;
    heapCopy = HeapAlloc(GetProcessHeap(), 0, bytes.size() ? bytes.size() : 1);
    std::memcpy(heapCopy, b_.blocks[s.root], bytes.size());
  }
  host.result[s.service] = heapCopy ? heapCopy : const_cast<unsigned char*>(b_.address(s.root) ? b_.blocks[s.root] : nullptr);

  const void* link = nullptr;
  const void* a1 = svc.shape == Shape::Zero || svc.shape == Shape::Values ? nullptr : Argument(s, svc, &link);
  void* const kUntouched = reinterpret_cast<void*>(0x1);
  void* out = kUntouched;
  const uint32_t outArg = tgztest::AsArg(&out);
  const uint32_t* v = s.values;
  std::vector<uint32_t> args{tgztest::AsArg(job_->context)};
  bool textFails = false;  // service 62 can't make the 8-bit copy of its text
  void* other = nullptr;
  switch (s.service) {
    case 50: case 70: args.insert(args.end(), {tgztest::AsArg(a1), v[0]}); break;
    case 58: args.insert(args.end(), {tgztest::AsArg(a1), v[0], v[1]}); break;
    case 54: args.insert(args.end(), {tgztest::AsArg(a1), outArg, v[0]}); break;
    case 66: case 134: case 74: case 78: case 86: case 90: case 126: case 130:
      args.insert(args.end(), {tgztest::AsArg(a1), outArg});
      break;
    case 82: args.insert(args.end(), {tgztest::AsArg(a1), v[0], outArg}); break;
    case 106: args.insert(args.end(), {tgztest::AsArg(a1), outArg, v[0]}); break;
    case 114: args.insert(args.end(), {tgztest::AsArg(a1), v[0], outArg, v[1]}); break;
    case 62: {
      // A value object whose tagged value holds only its value type, a formatting record
      // holding only its host link, and the text as the Unicode side keeps it.
      tgzfix::HostRecord& vo = standIns_.Block(0x18);
      if (s.tagged) vo.ptr(0x0e, standIns_.Block(0x12).u16(0x10, s.valueType).get());
      vo.ptr(0x14, link);
      const void* valueObject = s.nullArgument ? nullptr : vo.get();
      const void* formatting = StandIn(0x24, b_.address(s.formattingLink));
      uint32_t text = v[1];
      const bool isText = s.tagged && !s.nullArgument && (s.valueType == 10 || s.valueType == 11);
      if (isText) {
        textFails = !s.hasText;
        text = 0;
        if (s.hasText) {
          tgzfix::HostRecord& t = standIns_.Block(2 * (s.text.size() + 1));
          if (!s.text.empty()) t.bytes(0, s.text.data(), 2 * s.text.size());
          text = tgztest::AsArg(t.get());
        }
      }
      link = s.nullArgument ? nullptr : link;
      args.insert(args.end(), {tgztest::AsArg(valueObject), tgztest::AsArg(formatting), v[0], text, outArg});
      break;
    }
    case 94: {
      // Another Unicode instance that the Unicode side hands the host's handle to.
      FormatOptions o{};
      o.size = 12;
      o.folderPath.pointer = f_.folder.c_str();
      const OutputFileListW* files = nullptr;
      Export("UXFInitExportFormatW", {0u, 0u, 0u, tgztest::AsArg(&o), tgztest::AsArg(&other), tgztest::AsArg(&files)});
      args.insert(args.end(), {tgztest::AsArg(a1), tgztest::AsArg(other)});
      break;
    }
    default:
      for (int i = 0; i < UXF_SERVICE_ARGS(s.service); ++i) args.push_back(v[i]);
      break;
  }

  // A grid's context is the host record behind the link that the thunk hands the host.
  Expectation e;
  if (Translates(svc) && s.root >= 0) e = Expect(svc.result, b_.address(s.root), link);
  Arm(s);
  const int32_t answer = static_cast<int32_t>(Call(fn, args));
  const long injected = Disarm(s);
  const std::string name = "service " + std::to_string(s.service);
  if (counted_) ++g_stats.calls;
  if (svc.shape == Shape::Redirect && answer == 0) {
    Check(tgztest::FieldOf(handle_, tgztest::kRedirected) == 1, "redirection", "94 answered 0 and the handle is not redirected");
    Export("UXFEndJob", {tgztest::AsArg(handle_)});
  }
  if (other) Export("UXFTermExportFormatW", {tgztest::AsArg(other), 0u});
  Check(tgztest::FieldOf(handle_, tgztest::kRedirected) == 0, "redirection", name + " left the handle redirected");

  // The answer, and whether the host was called, with what. Service 62 answers 2 without
  // calling the host when it can't make the 8-bit copy of its text.
  const int calls = host.CallsOf(s.service);
  const bool copyFailed = s.service == 62 && calls == 0 && answer == 2 && (textFails || injected > 0);
  if (textFails) Check(copyFailed, "answer", "service 62 without its text answered " + std::to_string(answer));
  const bool reachesHost = svc.shape != Shape::Zero && !copyFailed;
  if (svc.shape == Shape::Zero) Check(answer == 0, "answer", name + " answered " + std::to_string(answer));
  else if (reachesHost) Check(answer == s.answer, "answer", name + " answered " + std::to_string(answer) + ", the host " + std::to_string(s.answer));
  if (!Check(calls == (reachesHost ? 1 : 0) && static_cast<int>(host.calls.size()) == calls, "host calls",
             name + " reached the host " + std::to_string(host.calls.size()) + " times"))
    return;
  if (reachesHost && svc.shape == Shape::Values)
    for (int i = 0; i < UXF_SERVICE_ARGS(s.service); ++i)
      Check(host.Last(s.service)->args[i] == v[i], "host calls", name + " changed a value on its way to the host");
  if (reachesHost && svc.link)
    Check(host.Last(s.service)->args[0] == tgztest::AsArg(link), "host calls", name + " handed the host another link");

  // The result.
  if (Translates(svc) && !copyFailed) {
    const bool hostGaveOne = s.root >= 0;
    const bool kept = svc.shape == Shape::Cached;
    const bool translatable = e.translates && WithinBudget(e, s.budget);
    bool expectResult = hostGaveOne && translatable && (s.service == 126 || !kept || s.answer == 0);
    if (injected > 0 && !out) expectResult = false;  // a failure made to happen may null it
    if (svc.shape == Shape::HandedOut && !hostGaveOne) {
      Check(out == kUntouched, "result", name + " wrote its out-pointer without a record from the host");
    } else if (out == kUntouched) {
      Check(false, "result", name + " left its out-pointer as it was");
    } else {
      Check(!!out == expectResult, "translation",
            name + (out ? " handed out a record" : " handed out null") + (e.translates ? "" : " (the model: " + e.why + ")") +
                ", " + std::to_string(e.records) + " records, budget " + std::to_string(s.budget));
    }
    if (kept) {
      Check(tgztest::PointerField<void>(handle_, svc.cache) == (out == kUntouched ? nullptr : out), "cache",
            name + ": the cache doesn't hold what was handed out");
      lastOfCache_[svc.cache] = step_;
    }
    if (hostGaveOne) Judged(s, e, injected, out == kUntouched ? nullptr : out);
    if (out && out != kUntouched) {
      const UnicodeImage image = Image(svc.result, out);
      Check(static_cast<uint64_t>(image.records) == e.records, "translation",
            name + ": the result holds " + std::to_string(image.records) + " records, the model counts " + std::to_string(e.records));
      out_.images.push_back(name + ":" + image.bytes);
      results_[step_] = out;
      if (svc.shape == Shape::HandedOut) callerOwned_ += image.blocks;
    } else {
      out_.images.push_back(name + ":null");
    }
    if (heapCopy) ++releasedHostBlocks_;  // the adapter releases the host's block of 106
  } else if (svc.shape == Shape::Text) {
    if (answer != 0) {
      Check(out == kUntouched, "result", "service 130 answered non-zero and wrote its text");
    } else if (Check(out != kUntouched, "result", "service 130 left its out-pointer as it was")) {
      if (injected == 0) Check(!!out == (s.root >= 0), "translation", "service 130's text");
      if (out) {
        Check(tgztest::PointerField<void>(handle_, tgztest::kText130) == out, "cache", "service 130's text is not in its cache");
        out_.images.push_back("130:" + ImageOfText(static_cast<const wchar_t*>(out)).bytes);
      }
    }
  } else if (heapCopy) {
    HeapFree(GetProcessHeap(), 0, heapCopy);
  }
  out_.images.push_back(name + " answered " + std::to_string(answer));
}

void Runner::Close() {
  if (handle_) {
    const int32_t code = static_cast<int32_t>(Export("UXFTermExportFormat", {tgztest::AsArg(handle_), 0u}));
    Check(code == 0, "answer", "UXFTermExportFormat answered " + std::to_string(code));
  }
  step_ = static_cast<int>(c_.steps.size());
  const tgztest::HeapCounts counts = f_.hooks.Count();
  Check(counts.live == callerOwned_, "heap",
        std::to_string(counts.live) + " blocks live after closing, " + std::to_string(callerOwned_) +
            " of them handed out to the Unicode side");
  Check(counts.unknown_releases == releasedHostBlocks_, "heap",
        std::to_string(counts.unknown_releases) + " releases of blocks the module never allocated, " +
            std::to_string(releasedHostBlocks_) + " of them the host's (service 106)");
  const long handles = f_.hooks.OpenHandles() - handlesBefore_;
  Check(handles == 0, "handles", std::to_string(handles) + " more handles open after closing than before the case");
}

class GraphFuzzer : public Fuzzer {
 public:
  const char* name() const override { return "graph"; }
  std::string Generate(uint32_t seed) override {
    Case c = Generator(seed).Make();
    c.note = "seed " + std::to_string(seed) + ", " + c.note;
    return Write(c);
  }
  Verdict Run(const std::string& text) override {
    Case c;
    std::string error;
    if (!Read(text, &c, &error)) return Broken("case", error);
    Built b;
    Build(c.memory, &b);
    const std::vector<unsigned char> before = b.graph.Snapshot();
    Outcome first = Runner(c, b, true).Run();
    if (!first.ok()) return Broken(first.broken, first.detail);
    if (b.graph.Snapshot() != before) return Broken("host bytes", "the host's records changed");
    Outcome second = Runner(c, b, false).Run();
    if (!second.ok()) return Broken(second.broken, "second run, " + second.detail);
    if (b.graph.Snapshot() != before) return Broken("host bytes", "the host's records changed in the second run");
    if (first.images != second.images) {
      std::size_t i = 0;
      while (i < first.images.size() && i < second.images.size() && first.images[i] == second.images[i]) ++i;
      return Broken("repeat", "the second run gave other Unicode records, first at result " + std::to_string(i));
    }
    return {};
  }
  // Each step less, then each pointer less.
  std::vector<std::string> Smaller(const std::string& text) override {
    Case c;
    std::string error;
    std::vector<std::string> out;
    if (!Read(text, &c, &error)) return out;
    // First the blocks no step reaches.
    std::vector<int> roots, index;
    for (const Step& s : c.steps) roots.insert(roots.end(), {s.root, s.link, s.formattingLink});
    Case compact = c;
    compact.memory = Reachable(c.memory, roots, &index);
    if (compact.memory.blocks.size() < c.memory.blocks.size()) {
      for (Step& s : compact.steps)
        for (int* ref : {&s.root, &s.link, &s.formattingLink})
          if (*ref >= 0) *ref = index[*ref];
      out.push_back(Write(compact));
    }
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      Case smaller = c;
      smaller.steps.erase(smaller.steps.begin() + i);
      for (Step& s : smaller.steps) {
        if (s.from == static_cast<int>(i)) s.from = -1;
        else if (s.from > static_cast<int>(i)) --s.from;
      }
      out.push_back(Write(smaller));
    }
    // A step without its record, or its argument's link.
    for (std::size_t i = 0; i < c.steps.size(); ++i)
      for (int Step::*ref : {&Step::root, &Step::link}) {
        if (c.steps[i].*ref < 0) continue;
        Case smaller = c;
        smaller.steps[i].*ref = -1;
        smaller.steps[i].generated = -1;
        out.push_back(Write(smaller));
      }
    for (std::size_t i = 0; i < c.memory.pointers.size(); ++i) {
      Case smaller = c;
      const Pointer p = smaller.memory.pointers[i];
      ClearPointer(smaller.memory, p.block, p.at);
      out.push_back(Write(smaller));
    }
    return out;
  }
  std::string Summary() const override {
    const Stats& t = g_stats;
    return std::to_string(t.opened) + " exports opened (" + std::to_string(t.initTranslated) + " with a translated InitRecord), " +
           std::to_string(t.calls) + " service calls; of the roots: " + std::to_string(t.results) + " translated, " +
           std::to_string(t.nullResults) + " null (" + std::to_string(t.modelRefused) + " that the model refuses, " +
           std::to_string(t.overBudget) + " over their budget, " + std::to_string(t.faulted) + " with a failure made to happen)";
  }
};

}  // namespace
}  // namespace tgzfuzz::graph

int main(int argc, char** argv) {
  tgzfuzz::graph::GraphFuzzer fuzzer;
  return tgzfuzz::FuzzMain(fuzzer, argc, argv);
}
