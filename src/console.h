// Standard output. A console receives each line, checked, as the line ends; a file or pipe
// receives the lines buffered, when the buffer fills or when the process ends.
#pragma once

#include <string_view>

namespace qlx {

// Prints text and CR LF.
void PrintLine(std::string_view text);

// Writes out what is buffered; a failure here is not reported.
void FlushStandardOutputUnchecked() noexcept;

}  // namespace qlx
