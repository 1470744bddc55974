#include "export/archive_reservation.h"

#include "export/name_claims.h"
#include "export/reservation_test_seam.h"
#include "support/digits.h"
#include "support/heap.h"
#include "support/paths.h"
#include "support/text.h"

namespace tgz {
namespace {

constexpr uint64_t kFnvPrime = 0x100000001b3ULL;
// Two 64-bit FNV-1a hashes of one key, from two bases, make the event's name.
constexpr uint64_t kBases[2] = {0xcbf29ce484222325ULL, 0x84222325cbf29ce4ULL};

// FNV-1a over the 16-bit units of `text` in upper case, from `h`: chained over a folder
// and then a file name, it hashes the two as one key.
uint64_t FoldedHash(const wchar_t* text, uint64_t h) {
  for (; *text; ++text) {
    wchar_t c = *text;
    CharUpperBuffW(&c, 1);
    h = (h ^ static_cast<uint16_t>(c)) * kFnvPrime;
  }
  return h;
}

// "<namespace>tgzexport-archive-" and 32 hexadecimal digits.
constexpr wchar_t kGlobal[] = L"Global\\";
constexpr wchar_t kLocal[] = L"Local\\";
constexpr wchar_t kEventStem[] = L"tgzexport-archive-";
// Characters of a literal, without its terminator.
template <std::size_t N>
constexpr std::size_t Length(const wchar_t (&)[N]) { return N - 1; }
constexpr std::size_t kEventNameChars =
    (Length(kGlobal) > Length(kLocal) ? Length(kGlobal) : Length(kLocal)) + Length(kEventStem) + 32 + 1;
using EventName = wchar_t[kEventNameChars];

void MakeEventName(const wchar_t* space, const uint64_t (&hashes)[2], EventName& name) {
  wchar_t* at = WriteText(name, space);
  at = WriteText(at, kEventStem);
  for (uint64_t h : hashes) at = WriteHex(at, h, 16);
  *at = 0;
}

// "<namespace>tgzexport-probe-" and this process's id: a name no export makes, so that
// looking it up tells whether the namespace lets this process look up names at all.
constexpr wchar_t kProbeStem[] = L"tgzexport-probe-";
using ProbeName = wchar_t[Length(kGlobal) + Length(kProbeStem) + 8 + 1];

// The calls that make and look up events: the system's, or a test's.
KernelObject SystemCreate(const wchar_t* name, bool* existed) { return CreateNamedEvent(name, existed); }
DWORD SystemLookUp(const wchar_t* name) {
  const HANDLE h = OpenEventW(SYNCHRONIZE, FALSE, name);
  if (!h) return GetLastError();
  CloseHandle(h);
  return ERROR_SUCCESS;
}
const EventCalls kSystemCalls = {SystemCreate, SystemLookUp};
const EventCalls* g_calls = &kSystemCalls;

// Whether a namespace refuses this process every look-up: 0 not known yet, 1 it admits
// the process, 2 it refuses it. A process's standing doesn't change, so the first answer
// serves every later opening; two threads asking at once get the same answer.
volatile LONG g_refusal[2] = {0, 0};

bool RefusesEveryLookUp(int space) {
  if (g_refusal[space] == 0) {
    ProbeName name;
    wchar_t* at = WriteText(name, space == 0 ? kGlobal : kLocal);
    at = WriteText(at, kProbeStem);
    at = WriteHex(at, GetCurrentProcessId(), 8);
    *at = 0;
    const DWORD found = g_calls->lookUp(name);
    InterlockedExchange(&g_refusal[space], found == ERROR_SUCCESS || found == ERROR_FILE_NOT_FOUND ? 1 : 2);
  }
  return g_refusal[space] == 2;
}

enum class Attempt { Held, Taken, NotThere };

// One namespace's answer for `name`: held by this export, taken by someone else, or not
// there while this process may not make it (or may not look there at all).
Attempt TryNamespace(int space, const wchar_t* name, KernelObject* held, DWORD* refusal) {
  bool existed = false;
  KernelObject event = g_calls->create(name, &existed);
  *refusal = event.valid() ? ERROR_SUCCESS : GetLastError();
  if (event.valid()) {
    if (existed) return Attempt::Taken;
    *held = static_cast<KernelObject&&>(event);
    return Attempt::Held;
  }
  // Refused: the name may be another principal's object, or of another kind. Only a name
  // that isn't there is free; a refusal of every look-up says nothing of this name.
  const DWORD found = g_calls->lookUp(name);
  if (found == ERROR_FILE_NOT_FOUND) return Attempt::NotThere;
  if (found != ERROR_SUCCESS && RefusesEveryLookUp(space)) return Attempt::NotThere;
  return Attempt::Taken;
}

}  // namespace

void SetEventCallsForTest(const EventCalls* calls) {
  g_calls = calls ? calls : &kSystemCalls;
  g_refusal[0] = g_refusal[1] = 0;
}

ArchiveFolder::~ArchiveFolder() { HeapRelease(finalPath); }

bool ArchiveFolder::Resolve(const wchar_t* folder) {
  HeapRelease(finalPath);
  finalPath = nullptr;
  wchar_t* full = nullptr;
  if (!AbsolutePath(folder, &full)) return false;
  HeapPtr<wchar_t> absolute(full);
  if (!absolute) absolute.reset(WideDuplicate(folder));
  HeapPtr<wchar_t> forWin32(absolute ? Win32PathForm(absolute.get()) : nullptr);
  wchar_t* resolved = nullptr;
  if (!forWin32 || !ResolvedPath(forWin32.get(), &resolved)) return false;
  finalPath = resolved;
  // The key: the folder as the system names it, in its classic form; the absolute path
  // where the system can't name it.
  const ClassicForm form = ClassicPathForm(finalPath ? finalPath : absolute.get());
  for (int i = 0; i < 2; ++i) keyHash[i] = FoldedHash(form.rest, FoldedHash(form.prefix, kBases[i]));
  return true;
}

unsigned ArchiveReservation::ClaimNext(const ArchiveFolder& folder, const wchar_t* leaf, unsigned from,
                                       unsigned last, bool* outOfMemory) {
  Release();
  *outOfMemory = false;
  const uint64_t leafHash = FoldedHash(leaf, folder.keyHash[0]);
  const unsigned n = NameClaims::Claim(leafHash, from, last, outOfMemory);
  if (n) {
    leafHash_ = leafHash;
    number_ = n;
  }
  return n;
}

ArchiveReservation::Result ArchiveReservation::HoldAcrossProcesses(const ArchiveFolder& folder,
                                                                   const wchar_t* fileName) {
  nameEvent_.reset();
  const uint64_t hashes[2] = {FoldedHash(fileName, folder.keyHash[0]), FoldedHash(fileName, folder.keyHash[1])};
  EventName name;
  MakeEventName(kGlobal, hashes, name);
  switch (TryNamespace(0, name, &nameEvent_, &refusal_)) {
    case Attempt::Held: return Result::Held;
    case Attempt::Taken: return Result::TakenElsewhere;
    case Attempt::NotThere: break;  // the session's namespace then
  }
  MakeEventName(kLocal, hashes, name);
  switch (TryNamespace(1, name, &nameEvent_, &refusal_)) {
    case Attempt::Held: return Result::Held;
    case Attempt::Taken: return Result::TakenElsewhere;
    case Attempt::NotThere: break;
  }
  return Result::NoNamespace;
}

void ArchiveReservation::Release() {
  nameEvent_.reset();
  if (number_) NameClaims::Give(leafHash_, number_);
  number_ = 0;
}

}  // namespace tgz
