// SPDX-License-Identifier: MIT
// Holds a file open the way a spreadsheet showing it does: read access, shared for reading
// only, so that nobody may write, rename over or delete it meanwhile. Prints "holding PATH"
// once it holds it, and closes it when its standard input ends or SECONDS have passed,
// whichever comes first, so a test that dies cannot leave it holding.
// Usage: hold_file PATH SECONDS. Exits 0 when released by its input, 3 when the time ran out
// first, 2 when the file could not be opened, 1 on a usage error.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

DWORD WINAPI read_to_end(void *) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    }
    return 0;
}

} // namespace

int wmain(int argc, wchar_t **argv) {
    wchar_t *end = nullptr;
    const long seconds = argc == 3 ? std::wcstol(argv[2], &end, 10) : 0;
    if (argc != 3 || *end != L'\0' || seconds < 1 || seconds > 3600) {
        std::fprintf(stderr, "usage: hold_file PATH SECONDS (1 to 3600)\n");
        return 1;
    }
    HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "hold_file: cannot open %ls: error %lu\n", argv[1], GetLastError());
        return 2;
    }
    std::printf("holding %ls\n", argv[1]);
    std::fflush(stdout);
    HANDLE reader = CreateThread(nullptr, 0, read_to_end, nullptr, 0, nullptr);
    const bool released =
        reader && WaitForSingleObject(reader, DWORD(seconds) * 1000) == WAIT_OBJECT_0;
    CloseHandle(file);
    std::printf("released %ls\n", argv[1]);
    std::fflush(stdout);
    // ExitProcess ends a reader still blocked on its input.
    ExitProcess(released ? 0 : 3);
}
