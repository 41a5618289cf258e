// SPDX-License-Identifier: MIT
// Loading and unloading the library starts nothing: vexmo_library_init does that.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
