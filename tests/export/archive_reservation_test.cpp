// Which namespace holds an archive name, on namespaces played by a model: Wine lets every
// process into "Global\" and has no integrity levels, so the refusals a process meets on
// Windows (another user's event, a low-integrity or AppContainer process) are made up
// here. Only a name that isn't there may send the export on to "Local\"; every other
// refusal means the name is held.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "debug_output.h"
#include "export/archive_reservation.h"
#include "export/compress_export_format.h"
#include "export/reservation_test_seam.h"
#include "temp_tree.h"

namespace {

using tgz::ArchiveReservation;
using Result = ArchiveReservation::Result;

// One namespace of the model: whether the process may look names up and make them there,
// and the names that are there (openable by this process, or not).
struct Space {
  bool looksUp = true;
  bool creates = true;
  std::map<std::wstring, DWORD> there;  // name -> what opening it answers (ERROR_SUCCESS: it opens)
};

struct Model {
  Space global, local;
  std::wstring made;  // the name of the last event made anew
  int creations = 0;  // calls of create
  Space& Of(const std::wstring& name) { return name.rfind(L"Global\\", 0) == 0 ? global : local; }
} g_model;

tgz::KernelObject Create(const wchar_t* name, bool* existed) {
  ++g_model.creations;
  Space& s = g_model.Of(name);
  *existed = false;
  const auto found = s.there.find(name);
  DWORD refusal = ERROR_SUCCESS;
  if (!s.looksUp || !s.creates) refusal = ERROR_ACCESS_DENIED;
  if (found != s.there.end()) refusal = found->second == ERROR_SUCCESS ? ERROR_SUCCESS : found->second;
  if (refusal != ERROR_SUCCESS) {
    SetLastError(refusal);
    return tgz::KernelObject();
  }
  *existed = found != s.there.end();
  s.there[name] = ERROR_SUCCESS;
  if (!*existed) g_model.made = name;
  return tgz::KernelObject(CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

DWORD LookUp(const wchar_t* name) {
  Space& s = g_model.Of(name);
  if (!s.looksUp) return ERROR_ACCESS_DENIED;
  const auto found = s.there.find(name);
  return found == s.there.end() ? ERROR_FILE_NOT_FOUND : found->second;
}

const tgz::EventCalls kModel = {Create, LookUp};

class Reservation : public ::testing::Test {
 protected:
  void SetUp() override {
    g_model = Model{};
    tgz::SetEventCallsForTest(&kModel);
    ASSERT_TRUE(folder.Resolve(tmp.path().c_str()));
  }
  void TearDown() override { tgz::SetEventCallsForTest(nullptr); }
  // The name the reservation tries in `space` for "x.tgz": the one it makes where it can.
  std::wstring NameIn(const wchar_t* space) {
    Model saved = g_model;
    g_model = Model{};
    ArchiveReservation probe;
    probe.HoldAcrossProcesses(folder, L"x.tgz");
    std::wstring name = g_model.made.substr(g_model.made.find(L'\\') + 1);
    g_model = saved;
    return std::wstring(space) + name;
  }
  tgztest::TempFolder tmp;
  tgz::ArchiveFolder folder;
};

TEST_F(Reservation, OnlyANameThatIsNotThereMovesOnToTheSessionsNamespace) {
  const struct {
    const char* what;
    bool globalLooksUp, globalCreates;
    DWORD globalThere;  // 0xffffffff: not there
    bool localCreates;
    Result expected;
    const wchar_t* heldIn;  // null: nothing held
  } cases[] = {
      {"a free name", true, true, 0xffffffff, true, Result::Held, L"Global\\"},
      {"an event of the same name that opens", true, true, ERROR_SUCCESS, true, Result::TakenElsewhere, nullptr},
      {"another principal's event", true, true, ERROR_ACCESS_DENIED, true, Result::TakenElsewhere, nullptr},
      {"a mutex of the same name", true, true, ERROR_INVALID_HANDLE, true, Result::TakenElsewhere, nullptr},
      {"a namespace that lets the process look but not make", true, false, 0xffffffff, true, Result::Held, L"Local\\"},
      {"another principal's event where the process may not make one", true, false, ERROR_ACCESS_DENIED, true,
       Result::TakenElsewhere, nullptr},
      {"a namespace that refuses the process altogether", false, false, 0xffffffff, true, Result::Held, L"Local\\"},
      {"no namespace lets the process make an event", true, false, 0xffffffff, false, Result::NoNamespace, nullptr},
      {"neither namespace admits the process", false, false, 0xffffffff, false, Result::NoNamespace, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_model = Model{};
    tgz::SetEventCallsForTest(&kModel);  // forgets what the namespaces answered before
    const std::wstring global = NameIn(L"Global\\");
    g_model.global.looksUp = c.globalLooksUp;
    g_model.global.creates = c.globalCreates;
    if (c.globalThere != 0xffffffff) g_model.global.there[global] = c.globalThere;
    g_model.local.creates = c.localCreates;
    g_model.local.looksUp = c.localCreates;
    ArchiveReservation r;
    EXPECT_EQ(r.HoldAcrossProcesses(folder, L"x.tgz"), c.expected);
    EXPECT_EQ(g_model.made, c.heldIn ? NameIn(c.heldIn) : L"");
  }
}

// A process that no namespace admits fails its opening at once, with a detail that says
// so, instead of trying every name of the leaf in both namespaces.
TEST_F(Reservation, AProcessNoNamespaceAdmitsFailsItsOpeningAtOnce) {
  g_model.global.looksUp = g_model.global.creates = false;
  g_model.local.looksUp = g_model.local.creates = false;
  const std::wstring path = tmp / L"report";
  FormatOptions o{};
  o.size = 12;
  o.folderPath.pointer = path.c_str();
  o.compress = 1;
  tgz::CompressExportFormat* instance = nullptr;
  const OutputFileListW* files = nullptr;
  tgzhost::DebugOutputCapture details;
  EXPECT_EQ(tgz::CompressExportFormat::Open(0, nullptr, &o, &instance, &files), UXF_E_MEMORY);
  EXPECT_EQ(g_model.creations, 2);
  const auto said = details.Details();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find(L"no kernel-object namespace lets this process hold an archive name"), std::wstring::npos)
      << tgztest::Narrow(said[0]);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(files->entries[0]->filePath, nullptr) << "no archive path without a hold";
  instance->Destroy(1);
}

// The names this process holds are skipped without asking the system, and given back when
// the reservation goes.
TEST_F(Reservation, ClaimsSkipTheNumbersThisProcessHolds) {
  bool outOfMemory = false;
  ArchiveReservation held[3];
  for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(held[i].ClaimNext(folder, L"leaf", 1, 10000, &outOfMemory), i + 1);
  ArchiveReservation other;
  EXPECT_EQ(other.ClaimNext(folder, L"LEAF", 1, 10000, &outOfMemory), 4u) << "the leaf's case changes nothing";
  EXPECT_EQ(other.ClaimNext(folder, L"another", 1, 10000, &outOfMemory), 1u);
  held[1].Release();
  ArchiveReservation again;
  EXPECT_EQ(again.ClaimNext(folder, L"leaf", 1, 10000, &outOfMemory), 2u);
  EXPECT_EQ(again.ClaimNext(folder, L"leaf", 5, 5, &outOfMemory), 5u);
  ArchiveReservation none;
  EXPECT_EQ(none.ClaimNext(folder, L"leaf", 5, 5, &outOfMemory), 0u) << "every number up to the last is held";
  EXPECT_FALSE(outOfMemory);
}

}  // namespace
