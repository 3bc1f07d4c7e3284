// Processors without vector routines use the portable ones.
#include "fields.h"

namespace qlx {

std::vector<FieldRoutines> AvailableFieldRoutines() { return {kPortableFieldRoutines}; }

FieldRoutines BestFieldRoutines() noexcept { return kPortableFieldRoutines; }

}  // namespace qlx
