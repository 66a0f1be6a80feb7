// Holds a file open as the simulator holds a loaded gauge: opened without sharing its deletion,
// so that DeleteFile fails with a sharing violation until this program ends. Prints "holding"
// once the file is open, and ends when its standard input ends.
//   tandemix_file_holder FILE
#include <stdio.h>
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    printf("usage: tandemix_file_holder FILE\n");
    return 2;
  }
  HANDLE file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) {
    printf("cannot open %s: error %lu\n", argv[1], GetLastError());
    return 1;
  }
  printf("holding %s\n", argv[1]);
  fflush(stdout);
  while (getchar() != EOF) {
  }
  CloseHandle(file);
  return 0;
}
