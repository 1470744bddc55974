#pragma once
// One case of the host-graph fuzzer: the host's memory (case_text.h) and the steps an
// ANSI host and the Unicode side take on one export, as text:
//
//   tgzfuzz graph 1
//   note <anything>
//   block, data and pointer lines (case_text.h)
//   step <op> key=value ...           open, job, service, endjob
#include <cstdint>
#include <string>
#include <vector>

#include "case_text.h"

namespace tgzfuzz::graph {

enum class Op { Open, Job, Service, EndJob };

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

}  // namespace tgzfuzz::graph
