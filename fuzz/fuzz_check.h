#pragma once

// A property every input must keep; a broken one stops the run so that libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

namespace fuzzing {

inline void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

}  // namespace fuzzing
