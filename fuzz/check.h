// A failed check in a fuzz target: says what and aborts, so that libFuzzer keeps the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/text.h"

#define FUZZ_CHECK(cond, what)                                                \
  do {                                                                        \
    if (!(cond)) {                                                            \
      std::fprintf(stderr, "check failed: %s (%s:%d)\n", what, __FILE__, __LINE__); \
      std::abort();                                                           \
    }                                                                         \
  } while (0)

// Whether `s` is well-formed UTF-8 of at most `max_chars` characters.
inline bool ValidUtf8(const std::string& s, size_t max_chars = static_cast<size_t>(-1)) {
  size_t chars = 0;
  uint32_t cp = 0;
  for (size_t i = 0; i < s.size(); ++chars) {
    const size_t len = tamblo::DecodeUtf8(s, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return chars <= max_chars;
}
