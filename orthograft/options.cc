#include "options.h"

namespace orthograft {

Options options;

}  // namespace orthograft
