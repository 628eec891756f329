#include "config.h"

bool ReadConfig() { return false; }  // not written yet
