// The AVX-512 formatter of fields-avx512.cc, for fields-x86.cc to choose where the processor
// runs it, and the processor's instruction sets that the choice rests on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qlx {

// The instruction sets that the processor has and the system saves the registers of.
struct X86Features {
  bool sse41 = false, popcnt = false, avx2 = false;
  bool avx512f = false, avx512bw = false, avx512vl = false, avx512cd = false;
  bool avx512vbmi = false, avx512vbmi2 = false;
};

// Read once, on the first call, from the three cpuid leaves that say them: under a hypervisor
// each cpuid is a trip out of the guest, and the compiler's own detection asks for every leaf
// it knows at every start of the process.
const X86Features& ProcessorFeatures() noexcept;

// True when the processor and the system run every instruction of FormatFieldsAvx512.
bool ProcessorRunsAvx512Fields() noexcept;

// A FieldFormatter. Reads no value past values[count).
char* FormatFieldsAvx512(const std::int32_t* values, std::size_t count, std::uint64_t columns,
                         std::uint64_t& column, char* out);

}  // namespace qlx
