// SPDX-License-Identifier: MIT
#include "frame_utils_p.h"
#include "qt_compat_p.h"

// Neighbour exchange, all passes run. Only slots move: a list sharing its
// storage detaches at the first exchange, and one already in order keeps
// sharing.
void SortVarList(QList<VarItem> &list)
{
    const int n = list.size();
    for (int pass = 1; pass < n; ++pass) {
        for (int j = n - 1; j >= pass; --j) {
            if (list.at(j).int8 < list.at(j - 1).int8) // at() never detaches
                swapListItems(list, j, j - 1);
        }
    }
}
