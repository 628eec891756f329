#include "stats.h"

void PrintStatistics(std::clock_t) {}
