// The elapsed-time clock of protsieve's run and species times.
#pragma once

#include <chrono>

namespace protsieve {

// Milliseconds of a monotonic wall clock.
inline long long NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace protsieve
