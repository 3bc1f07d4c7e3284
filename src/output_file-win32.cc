// The CSV file on Windows: made or replaced, shared with readers only.
#include <windows.h>

#include <string>

#include "errors-win32.h"
#include "failures.h"
#include "platform.h"

namespace qlx::platform {

// The sharing mode keeps every other writer off the CSV while it is open, standard output
// redirected to it included: they get, or give, the sharing violation. The build maps no
// input, so there is none to keep apart. A new CSV is made with CREATE_NEW, which touches no
// file that exists; only when that fails is the name opened with CREATE_ALWAYS, whose result
// (an existing file replaced, or the failure) is the run's. Wine's CREATE_ALWAYS empties even
// the file it has just made, and ext4 answers an emptied file by writing all of its text to
// the disk at close, which takes a large CSV many times as long as writing it.
Handle CreateOutput(const std::string& name, Handle) {
  const auto open = [&name](DWORD disposition) {
    return CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE file = open(CREATE_NEW);
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
    // Windows refuses to replace a read-only file; Wine run by root, whom Linux lets write
    // any file, would replace it.
    const DWORD attributes = GetFileAttributesA(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      RaiseInOutError(5);
    }
  }
  if (file == INVALID_HANDLE_VALUE) file = open(CREATE_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) RaiseLastError();
  return FromHandle(file);
}

}  // namespace qlx::platform
