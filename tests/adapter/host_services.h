#pragma once
// A host JobRecord whose 32 services are real __stdcall functions that record each call
// (service, context, arguments), answer what a test set, and store a result the test set
// through the service's out-pointer.
#include <cstdint>
#include <functional>
#include <vector>

#include "tgzexport.h"

namespace tgztest {

struct ServiceCall {
  int service;
  void* context;
  uint32_t args[5];
  int argCount;
};

class HostServices {
 public:
  HostServices();
  // The host's JobRecord: context is `this`, job value 0x5150b, every slot a recording stub.
  JobRecord job{};
  std::vector<ServiceCall> calls;
  int32_t answer[140] = {};         // by service number
  void* result[140] = {};           // stored through the out-pointer, when set
  std::function<void()> during[140];  // run inside the service (nested calls)
  void Reset();
  int CallsOf(int service) const;
  const ServiceCall* Last(int service) const;

  static HostServices* current;  // the stubs report here
};

// Where each service's out-pointer sits among its arguments after the context (-1: none).
int OutArgument(int service);

}  // namespace tgztest
