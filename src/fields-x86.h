// The AVX-512 formatter of fields-avx512.cc, for fields-x86.cc to choose where the processor
// runs it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qlx {

// True when the processor and the system run every instruction of FormatFieldsAvx512.
bool ProcessorRunsAvx512Fields() noexcept;

// A FieldFormatter. Reads no value past values[count).
char* FormatFieldsAvx512(const std::int32_t* values, std::size_t count, std::uint64_t columns,
                         std::uint64_t& column, char* out);

}  // namespace qlx
