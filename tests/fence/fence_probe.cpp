// SPDX-License-Identifier: MIT
// Names one header from where it must not be seen: a private header from
// outside its component, or a program's header from the components; the
// test passes when the compiler cannot find it.
#include TALVEN_PROBE_HEADER

int main() { return 0; }
