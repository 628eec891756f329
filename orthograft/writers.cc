#include "writers.h"

bool WriteParalogs() { return false; }
bool WriteOrthologs() { return false; }
