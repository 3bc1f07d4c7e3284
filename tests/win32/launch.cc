// Starts a program with an exact raw command line, which the shell and Wine would otherwise
// requote, and exits with its exit status:
//   launch PROGRAM HEX
// HEX is the command line's bytes in hexadecimal, the program's name included.
#include <windows.h>

#include <string>

int main(int argc, char** argv) {
  if (argc != 3) return 120;
  std::string line;
  const std::string hex = argv[2];
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    line += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(argv[1], line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return 121;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 122;
  GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}
