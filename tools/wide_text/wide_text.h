// SPDX-License-Identifier: MIT
// Text between the tools, which keep it in UTF-8, and the Windows API,
// which takes and gives UTF-16: so that a path or a message in any script
// survives, whatever the system code page.
#ifndef TALVEN_WIDE_TEXT_WIDE_TEXT_H
#define TALVEN_WIDE_TEXT_WIDE_TEXT_H

#include <windows.h>

#include <string>

namespace wide_text {

inline std::wstring wide(const std::string &text)
{
    const int length = static_cast<int>(text.size());
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring converted(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, &converted[0], size);
    return converted;
}

inline std::string utf8(const wchar_t *text, std::size_t length)
{
    const int wideLength = static_cast<int>(length);
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, text, wideLength, nullptr, 0, nullptr, nullptr);
    std::string converted(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text, wideLength, &converted[0], size, nullptr, nullptr);
    return converted;
}

inline std::string utf8(const std::wstring &text) { return utf8(text.data(), text.size()); }

// The system's message for `error`, without its closing full stop and line
// break; `fallback` where the system has none.
inline std::string systemMessage(DWORD error, const std::string &fallback)
{
    wchar_t *text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string message = length && text ? utf8(text, length) : fallback;
    if (text)
        ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message;
}

} // namespace wide_text

#endif
