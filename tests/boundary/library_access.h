// What LoadedDriver needs of the platform: load and unload a shared library
// by path, find its exported names, and find a name it does not export in
// its own symbol table. Linux: dlopen and nm; Windows: LoadLibrary and the
// DLL's COFF symbols.
#ifndef TALVEN_TESTS_LIBRARY_ACCESS_H
#define TALVEN_TESTS_LIBRARY_ACCESS_H

#include <string>

void *openLibrary(const char *path, std::string &error); // null on failure
void closeLibrary(void *handle);
void *exportedSymbol(void *handle, const char *name); // null if not exported
void *hiddenSymbol(void *handle, const char *name);   // null if not found

#endif
