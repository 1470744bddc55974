#pragma once
// Calls a __stdcall function through a probe that checks the stack pointer: the callee
// must remove exactly the arguments given. Each argument is passed as one 32-bit value.
#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

#include "module_under_test.h"

extern "C" uint32_t tgz_call_stdcall(const void* fn, const uint32_t* args, int count, int* espDelta);

namespace tgztest {

template <class T>
uint32_t AsArg(T v) {
  if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>) return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v));
  else return static_cast<uint32_t>(v);
}

// Result in 32 bits (take the low 16 for 16-bit results). Adds a test failure when the
// stack pointer moved.
template <class... A>
uint32_t StdCall(const void* fn, A... args) {
  const uint32_t values[sizeof...(A) + 1] = {AsArg(args)..., 0};
  int delta = 12345;
  const uint32_t result = tgz_call_stdcall(fn, values, static_cast<int>(sizeof...(A)), &delta);
  EXPECT_EQ(delta, 0) << "stack pointer off by " << delta << " bytes after a call with " << sizeof...(A)
                      << " arguments";
  return result;
}

// A call of an export: the number of arguments given must also be the export table's.
template <class... A>
uint32_t StdCall(ExportProc proc, A... args) {
  if (proc.arguments >= 0) {
    EXPECT_EQ(static_cast<int>(sizeof...(A)), proc.arguments) << "call with another argument count than the export table's";
  }
  return StdCall(proc.fn, args...);
}

}  // namespace tgztest
