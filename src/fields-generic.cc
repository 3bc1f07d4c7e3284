// Processors without a vector routine use the portable one.
#include "fields.h"

namespace qlx {

std::vector<NamedFieldFormatter> AvailableFieldFormatters() {
  return {{"scalar", FormatFieldsScalar}};
}

FieldFormatter BestFieldFormatter() noexcept { return FormatFieldsScalar; }

BlockTransposer BestBlockTransposer() noexcept { return TransposeBlockScalar; }

}  // namespace qlx
