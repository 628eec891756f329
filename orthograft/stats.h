// The closing statistics of a full run.
#pragma once

#include <ctime>

// Prints the orthology and pair statistics of the source species, then the
// run time since `start_clock` and ": Completed OK.".
void PrintStatistics(std::clock_t start_clock);
