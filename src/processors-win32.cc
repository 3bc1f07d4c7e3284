// The processors a Windows process may run on, and which of them its threads use.
#include <windows.h>

#include "platform.h"

namespace qlx::platform {

unsigned ProcessorCount() noexcept {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
  return static_cast<unsigned>(__builtin_popcountll(process));
}

// Affinity masks name the processors of one group: beyond the first, none is named.
int CurrentProcessor() noexcept {
  PROCESSOR_NUMBER number;
  GetCurrentProcessorNumberEx(&number);
  return number.Group == 0 && number.Number < 64 ? number.Number : -1;
}

bool AvoidProcessor(int processor) noexcept {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (processor < 0 || processor >= 64) return false;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return false;
  const DWORD_PTR others = process & ~(DWORD_PTR{1} << processor);
  if (others == 0 || others == process) return false;
  return SetThreadAffinityMask(GetCurrentThread(), others) != 0;
}

}  // namespace qlx::platform
