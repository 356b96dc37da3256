// SPDX-License-Identifier: MIT
// The page, as the build put it together from page/: page.html with
// page.css and page.js written into it.
#ifndef TALVEN_SERVE_LIVE_PAGE_P_H
#define TALVEN_SERVE_LIVE_PAGE_P_H

#include <string_view>

namespace serve {

std::string_view livePage();

} // namespace serve

#endif
