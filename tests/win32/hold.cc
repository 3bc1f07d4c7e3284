// Holds a file open without sharing it until a marker file is removed:
//   hold FILE MARKER [writing]
// MARKER is created once FILE is open. With `writing`, FILE is held open for writing and shared
// with every reader and writer, as a logger holds the file it appends to. A FILE named
// \\.\pipe\NAME is made a named pipe instead, which a client may open while it is held.
#include <windows.h>

#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 4 && std::strcmp(argv[3], "writing") == 0)) return 120;
  const DWORD sharing = argc == 4 ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
  const HANDLE file = std::strncmp(argv[1], "\\\\.\\pipe\\", 9) == 0
                          ? CreateNamedPipeA(argv[1], PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 4096,
                                             4096, 0, nullptr)
                          : CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, sharing, nullptr,
                                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 121;
  const HANDLE marker = CreateFileA(argv[2], GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker == INVALID_HANDLE_VALUE) return 122;
  CloseHandle(marker);
  while (GetFileAttributesA(argv[2]) != INVALID_FILE_ATTRIBUTES) Sleep(20);
  CloseHandle(file);
  return 0;
}
