// A failed check in a fuzz target: says what and aborts, so that libFuzzer keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond, what)                                                \
  do {                                                                        \
    if (!(cond)) {                                                            \
      std::fprintf(stderr, "check failed: %s (%s:%d)\n", what, __FILE__, __LINE__); \
      std::abort();                                                           \
    }                                                                         \
  } while (0)
