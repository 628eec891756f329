#include "options.h"

Options options;
