/*
 * Answers false for any two species numbers and touches no file.
 */
#include "matrix.h"

bool WriteMatrix(int, int) { return false; }
