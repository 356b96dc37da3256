// SPDX-License-Identifier: MIT
// Windows attach/detach entry. theDriver is built and destroyed by the run
// time's static construction around it; there is nothing else to do.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
