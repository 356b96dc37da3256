// SPDX-License-Identifier: MIT
// The public header gives each entry point's pointer type for hosts built as
// C++98, which have no decltype: each must stay the type of its entry point,
// calling convention included.
#include "talven_tcp.h"

#include <type_traits>

#define TALVEN_SAME_TYPE(Name)                                            \
    static_assert(std::is_same<decltype(&(Name)), Name##Function>::value, \
                  #Name "Function is not the type of " #Name);
TALVEN_ENTRY_POINTS(TALVEN_SAME_TYPE)
#undef TALVEN_SAME_TYPE
