// SPDX-License-Identifier: MIT
#include "loader/library_file_p.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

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

std::string whatFileIs(const std::string &path, const std::string &head)
{
    if (isElf(head))
        return path + " is a Linux library; load it with the Linux talven-host, and give this "
                      "talven-host.exe the TALVEN_TCP.dll of the win32 build";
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
        return path + " is a Windows DLL; load it with the Windows talven-host.exe";
    if (!isElf(head) || head.size() < 5 || (byteAt(head, 4) != 1 && byteAt(head, 4) != 2))
        return {};
    const int hostBits = static_cast<int>(sizeof(void *) * 8);
    const int libraryBits = byteAt(head, 4) == 1 ? 32 : 64;
    if (libraryBits == hostBits)
        return {};
    return path + " is a " + std::to_string(libraryBits) + "-bit library and this talven-host is " +
           std::to_string(hostBits) + "-bit; use the talven-host of a " +
           std::to_string(libraryBits) + "-bit build" +
           (libraryBits == 32 ? " (the x86 flavour: build/x86/bin/talven-host)" : "");
}

#endif

} // namespace

std::string notThisHostsLibrary(const std::string &path)
{
    bool opened = false;
    const std::string head = headOf(path, &opened);
    return opened ? whatFileIs(path, head) : std::string();
}

} // namespace loader
