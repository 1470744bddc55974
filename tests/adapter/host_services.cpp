/*
 * Fakes the host side of a job: the constructor fills the service slots with __stdcall stubs, and
 * each stub funnels into Record. Record logs to HostServices::current, not to the context it
 * receives, so the newest instance gets the calls until a test sets current back. Tests preset
 * results, hooks and answers, then inspect the log.
 */
#include "host_services.h"

#include <utility>

namespace tgztest {

HostServices* HostServices::current = nullptr;

int OutArgument(int service) {
  switch (service) {
    case 54: case 66: case 74: case 78: case 86: case 90: case 106: case 126: case 130: case 134: return 1;
    case 82: case 114: return 2;
    case 62: return 4;
    default: return -1;
  }
}

namespace {

// The call is logged first so that a hook can read calls.back(), and answer is read last, so a
// hook can still change it.
int32_t Record(int service, void* context, const uint32_t* args, int count) {
  HostServices* h = HostServices::current;
  ServiceCall call{service, context, {}, count};
  for (int i = 0; i < count; ++i) call.args[i] = args[i];
  h->calls.push_back(call);
  const int out = OutArgument(service);
  if (out >= 0 && h->result[service]) *reinterpret_cast<void**>(static_cast<uintptr_t>(args[out])) = h->result[service];
  if (h->during[service]) h->during[service]();
  return h->answer[service];
}

template <int N, class Seq>
struct Stub;
template <int N, std::size_t... I>
struct Stub<N, std::index_sequence<I...>> {
  static int32_t __stdcall Call(void* context, decltype((void)I, uint32_t())... a) {
    // The trailing 0 keeps the array non-empty for a service without arguments.
    const uint32_t v[] = {a..., 0};
    return Record(N, context, v, static_cast<int>(sizeof...(I)));
  }
};

// Slot K holds service 10 + 4 * K, so slot 18 is service 82.
template <std::size_t... K>
void FillSlots(void** slots, std::index_sequence<K...>) {
  ((slots[K] = reinterpret_cast<void*>(
        &Stub<10 + 4 * K, std::make_index_sequence<UXF_SERVICE_ARGS(10 + 4 * K)>>::Call)),
   ...);
}

}  // namespace

HostServices::HostServices() {
  job.size = UXF_JOB_RECORD_SIZE;
  job.context = this;
  job.jobValue = 0x5150b;
  FillSlots(job.services, std::make_index_sequence<UXF_JOB_SERVICE_COUNT>());
  current = this;
}

void HostServices::Reset() {
  calls.clear();
  for (auto& a : answer) a = 0;
  for (auto& r : result) r = nullptr;
  for (auto& d : during) d = nullptr;
}

int HostServices::CallsOf(int service) const {
  int n = 0;
  for (const auto& c : calls) n += c.service == service;
  return n;
}

// The pointer goes into calls: a later recorded call or Reset can invalidate it.
const ServiceCall* HostServices::Last(int service) const {
  for (auto it = calls.rbegin(); it != calls.rend(); ++it)
    if (it->service == service) return &*it;
  return nullptr;
}

}  // namespace tgztest
