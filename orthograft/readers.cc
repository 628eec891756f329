#include "readers.h"

bool ReadGeneInfo(int) { return false; }
bool ReadShortData(int, bool) { return false; }
bool IsNewPair(Gene*, Gene*) { return false; }
bool ReadMatrix(int, int) { return false; }
