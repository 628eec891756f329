#include "pass.h"

int32_t FindSelfScore(const Gene&, const HomologList*, int64_t& position) { position = -1; return -1; }
void FilterHomologs() {}
