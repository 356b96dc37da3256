// SPDX-License-Identifier: MIT
#include "loader/library_file_p.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <cctype>
#include <set>
#include <system_error>
#include <vector>

#ifdef _WIN32
#    include "wide_text/wide_text.h"

#    include <windows.h>
#else
#    include <unistd.h>
#endif

namespace loader {

namespace {

// Enough for the headers of a Windows program file and of an ELF file.
constexpr std::size_t kHeadBytes = 4096;

std::string headOf(const std::string &path, bool *opened)
{
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    *opened = static_cast<bool>(in);
    std::string head(kHeadBytes, '\0');
    in.read(&head[0], static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head;
}

unsigned byteAt(const std::string &head, std::size_t at)
{
    return static_cast<unsigned char>(head[at]);
}

// The running program's name, as the messages name it: "talven-host",
// "talven-trace" (without .exe).
std::string programName()
{
#ifdef _WIN32
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::string name = length > 0 && length < MAX_PATH ? wide_text::utf8(path, length) : "";
    name = name.substr(name.find_last_of("\\/") + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0)
        name.resize(name.size() - 4);
#else
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    std::string name = length > 0 ? std::string(path, static_cast<std::size_t>(length)) : "";
    name = name.substr(name.rfind('/') + 1);
#endif
    return name.empty() ? "talven-host" : name;
}

bool isElf(const std::string &head)
{
    return head.compare(0, 4,
                        "\x7f"
                        "ELF") == 0;
}

#ifdef _WIN32

std::uint32_t littleEndianAt(const std::string &head, std::size_t at, int bytes)
{
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | byteAt(head, at + static_cast<std::size_t>(i));
    return value;
}

// No control characters but white space: a text file (UTF-8 included).
bool isText(const std::string &head)
{
    for (const char c : head) {
        const unsigned byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f')
            return false;
    }
    return true;
}

const char *dllKind(std::uint32_t machine)
{
    switch (machine) {
    case 0x8664: return "a 64-bit DLL";
    case 0xaa64: return "an ARM64 DLL";
    case 0x01c0:
    case 0x01c4: return "an ARM DLL";
    default: return "a DLL for another processor";
    }
}

// A Windows program file: "MZ", at offset 0x3c where its PE header is:
// "PE\0\0", the processor, ..., the characteristics (0x2000: a DLL).
std::string whatWindowsFileIs(const std::string &path, const std::string &head)
{
    const std::string use =
        "; this 32-bit program loads the 32-bit TALVEN_TCP.dll of the win32 build";
    if (head.size() < 0x40)
        return {};
    const std::size_t pe = littleEndianAt(head, 0x3c, 4);
    if (pe > head.size() - 24 || head.compare(pe, 4, std::string("PE\0\0", 4)) != 0)
        return path + " is not a DLL: it has no Windows program header";
    const std::uint32_t machine = littleEndianAt(head, pe + 4, 2);
    if (machine != 0x014c)
        return path + " is " + dllKind(machine) + use;
    if (!(littleEndianAt(head, pe + 22, 2) & 0x2000))
        return path + " is a program, not a DLL" + use;
    return {};
}

// Bytes of a whole file, up to a bound no DLL of this kind comes near.
std::string contentsOf(const std::string &path)
{
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    std::string bytes;
    char chunk[65536];
    while (in && bytes.size() < (64u << 20)) {
        in.read(chunk, sizeof chunk);
        bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    return bytes;
}

// The DLLs a Windows program file imports, by the names its import table
// gives them; none where it has no table or the file cannot be read.
std::vector<std::string> importsOf(const std::string &path)
{
    const std::string file = contentsOf(path);
    const auto in = [&](std::uint64_t at, std::uint64_t bytes) {
        return at + bytes <= file.size();
    };
    if (!in(0x40, 0) || file.compare(0, 2, "MZ") != 0)
        return {};
    const std::uint32_t pe = littleEndianAt(file, 0x3c, 4);
    if (!in(pe, 24) || file.compare(pe, 4, std::string("PE\0\0", 4)) != 0)
        return {};
    const std::uint32_t sections = littleEndianAt(file, pe + 6, 2);
    const std::uint32_t optional = pe + 24;
    const std::uint32_t optionalBytes = littleEndianAt(file, pe + 20, 2);
    const std::uint32_t directories =
        optional + (littleEndianAt(file, optional, 2) == 0x20b ? 112 : 96);
    if (!in(directories, 16) || !in(optional + optionalBytes, 40ull * sections))
        return {};
    // An address once loaded, to where the file holds it.
    const auto offsetOf = [&](std::uint32_t address) -> std::uint64_t {
        for (std::uint32_t i = 0; i < sections; ++i) {
            const std::uint32_t at = optional + optionalBytes + 40 * i;
            const std::uint32_t start = littleEndianAt(file, at + 12, 4);
            const std::uint32_t bytes =
                std::max(littleEndianAt(file, at + 8, 4), littleEndianAt(file, at + 16, 4));
            if (address >= start && address - start < bytes)
                return std::uint64_t(address - start) + littleEndianAt(file, at + 20, 4);
        }
        return file.size();
    };
    std::vector<std::string> names;
    std::uint64_t entry = offsetOf(littleEndianAt(file, directories + 8, 4));
    for (; in(entry, 20) && littleEndianAt(file, entry + 12, 4) != 0 && names.size() < 256;
         entry += 20) {
        const std::uint64_t name = offsetOf(littleEndianAt(file, entry + 12, 4));
        const std::string::size_type end = in(name, 0) ? file.find('\0', name) : std::string::npos;
        if (end != std::string::npos)
            names.push_back(file.substr(name, end - name));
    }
    return names;
}

bool isFile(const std::string &path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::u8path(path), error);
}

// Whether Windows finds a DLL that a library loaded by its full path with
// LOAD_WITH_ALTERED_SEARCH_PATH imports, outside the library's folder:
// loaded already, or in the system folders, the current folder or a folder
// of PATH. Not the program's folder, which that search leaves out.
bool windowsFindsDll(const std::string &name)
{
    // API sets are names Windows resolves itself, never files.
    if (name.compare(0, 7, "api-ms-") == 0 || name.compare(0, 7, "ext-ms-") == 0 ||
        ::GetModuleHandleW(wide_text::wide(name).c_str()))
        return true;
    wchar_t folder[MAX_PATH];
    std::vector<std::string> folders;
    if (const UINT n = ::GetSystemDirectoryW(folder, MAX_PATH); n && n < MAX_PATH)
        folders.push_back(wide_text::utf8(folder, n));
    if (const UINT n = ::GetWindowsDirectoryW(folder, MAX_PATH); n && n < MAX_PATH)
        folders.push_back(wide_text::utf8(folder, n));
    folders.emplace_back(".");
    std::vector<wchar_t> path(32768);
    const DWORD n = ::GetEnvironmentVariableW(L"PATH", path.data(), DWORD(path.size()));
    const std::string paths = n && n < path.size() ? wide_text::utf8(path.data(), n) : "";
    for (std::string::size_type at = 0; at <= paths.size();) {
        const std::string::size_type end = std::min(paths.find(';', at), paths.size());
        if (end > at)
            folders.push_back(paths.substr(at, end - at));
        at = end + 1;
    }
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::string &in) { return isFile(in + "\\" + name); });
}

// "X.dll" or "X.dll, which needs Y.dll": the first DLL in what `path`
// imports, and what those beside it import, that Windows cannot find.
std::string missingImport(const std::string &path, int depth, std::set<std::string> *seen)
{
    const std::string folder = path.substr(0, path.find_last_of("\\/") + 1);
    for (const std::string &name : importsOf(path)) {
        std::string key = name;
        for (char &c : key)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!seen->insert(key).second)
            continue;
        if (isFile(folder + name)) {
            const std::string deeper =
                depth < 3 ? missingImport(folder + name, depth + 1, seen) : "";
            if (!deeper.empty())
                return name + ", which needs " + deeper;
        } else if (!windowsFindsDll(name)) {
            return name;
        }
    }
    return {};
}

std::string whatFileIs(const std::string &path, const std::string &head)
{
    if (isElf(head)) {
        const std::string program = programName();
        return path + " is a Linux library; load it with the Linux " + program +
               ", and give this " + program + ".exe the TALVEN_TCP.dll of the win32 build";
    }
    if (head.empty())
        return path + " is an empty file, not a DLL";
    if (head.compare(0, 2, "MZ") == 0)
        return whatWindowsFileIs(path, head);
    return path + (isText(head) ? " is a text file, not a DLL" : " is not a DLL");
}

#else

std::string whatFileIs(const std::string &path, const std::string &head)
{
    if (head.compare(0, 2, "MZ") == 0)
        return path + " is a Windows DLL; load it with the Windows " + programName() + ".exe";
    if (!isElf(head) || head.size() < 5 || (byteAt(head, 4) != 1 && byteAt(head, 4) != 2))
        return {};
    const int hostBits = static_cast<int>(sizeof(void *) * 8);
    const int libraryBits = byteAt(head, 4) == 1 ? 32 : 64;
    if (libraryBits == hostBits)
        return {};
    const std::string program = programName();
    return path + " is a " + std::to_string(libraryBits) + "-bit library and this " + program +
           " is " + std::to_string(hostBits) + "-bit; use the " + program + " of a " +
           std::to_string(libraryBits) + "-bit build" +
           (libraryBits == 32 ? " (the x86 flavour: build/x86/bin/" + program + ")" : "");
}

#endif

} // namespace

std::string missingDependency(const std::string &path)
{
#ifdef _WIN32
    std::set<std::string> seen;
    const std::string missing = missingImport(path, 0, &seen);
    if (!missing.empty())
        return path + " needs " + missing +
               ", which is neither in its folder nor on the DLL search path";
#else
    (void)path; // the dynamic loader names a missing library itself
#endif
    return {};
}

std::string notThisHostsLibrary(const std::string &path)
{
    bool opened = false;
    const std::string head = headOf(path, &opened);
    return opened ? whatFileIs(path, head) : std::string();
}

} // namespace loader
