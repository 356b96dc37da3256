// SPDX-License-Identifier: MIT
#include "frame_utils_p.h"

// CopyDataToRegister100, a routine of the frame toolbox: no entry point
// reaches it, and the scan exchange copies its replies itself
// (scan/reply_intake.cpp). Like the reply intake but from register 100,
// without the register lock, and leaving the trigger byte and the status
// word alone.
void CopyDataToRegister100(const QByteArray &bytes)
{
    const int n = bytes.size();
    int16_t *const area = registerArea;
    if (n <= 0 || !area)
        return;
    const char *data = bytes.constData();
    // Sign-extended like the reply intake, which hosts rely on (0xFF is -1).
    for (int i = 0; i < n && 100 + i < registerCount; ++i) {
        // NOLINTNEXTLINE(bugprone-signed-char-misuse)
        area[100 + i] = static_cast<int16_t>(static_cast<signed char>(data[i]));
    }
}
