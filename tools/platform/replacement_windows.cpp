// SPDX-License-Identifier: MIT
#include "platform/platform.h"
#include "platform/replacement.h"
#include "platform/windows_files_p.h"

#include "wide_text/wide_text.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <random>
#include <vector>

namespace platform {

namespace {

using wide_text::wide;

// Both constants describe one name format: temporaryName() writes it and numberOf() reads it back.
// Changing either one makes files left by earlier runs unrecognizable to removeLeftovers().
constexpr char kTemporaryMark[] = ".talven-";
constexpr std::size_t kNumberDigits = 16;

// "FOLDER\.FILE.talven-"
std::string temporaryPrefix(const std::string &path)
{
    // Converted to backslashes first, because removeLeftovers() splits this prefix again at its
    // last backslash.
    const std::string folder = folderOf(nativeSeparators(path));
    // A folder such as "C:\" already ends in its separator and gets no second one; "C:\out" does.
    // back() needs a folder that is not empty.
    const char *const separator = folder.back() == '\\' ? "" : "\\";
    return folder + separator + "." + baseNameOf(path) + kTemporaryMark;
}

std::string temporaryName(const std::string &path, const FileIdentity &identity)
{
    char digits[kNumberDigits + 1];
    // Each half is padded to eight digits, so the split stays fixed: high 0x10000 and low 0x2a
    // give "000100000000002a".
    std::snprintf(digits, sizeof digits, "%08lx%08lx", static_cast<unsigned long>(identity.high),
                  static_cast<unsigned long>(identity.low));
    return temporaryPrefix(path) + digits;
}

// The file number that `name`, after its first `prefix` characters, bears
// as a temporary name; false for any other name.
bool numberOf(const wchar_t *name, std::size_t prefix, FileIdentity *number)
{
    // The exact length also rules out names that createNamed() could not rename: those end in six
    // random characters instead of 16 digits.
    if (std::wcslen(name) != prefix + kNumberDigits)
        return false;
    unsigned long long value = 0;
    for (std::size_t i = prefix; i < prefix + kNumberDigits; ++i) {
        const wchar_t c = name[i];
        const bool digit = c >= L'0' && c <= L'9';
        // Uppercase digits are refused, since temporaryName() writes lowercase ones.
        if (!digit && (c < L'a' || c > L'f'))
            return false;
        value = value << 4 | static_cast<unsigned>(digit ? c - L'0' : c - L'a' + 10);
    }
    // The reverse of temporaryName(): "000100000000002a" gives high 0x10000 and low 0x2a. The
    // volume is not in the name, so it is left unset.
    number->high = static_cast<DWORD>(value >> 32);
    number->low = static_cast<DWORD>(value & 0xFFFFFFFFu);
    return true;
}

// Renamed through its own handle, which no other program can open to
// delete it meanwhile.
bool renameOpen(HANDLE file, const std::string &name)
{
    const std::wstring to = wide(name);
    // The structure ends in an array of one character that the name runs past, so the buffer grows
    // by the whole name. The vector's zeros leave a terminator after it.
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t));
    auto *info = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
    // A name already taken makes the rename fail instead of overwriting that file; createNamed()
    // then stays with the name it has.
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    // Counted in bytes, without the terminator.
    info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
    std::copy(to.begin(), to.end(), info->FileName);
    return ::SetFileInformationByHandle(file, FileRenameInfo, info,
                                        static_cast<DWORD>(buffer.size())) != 0;
}

// A new file beside `path`, open for writing and shared for reading only,
// so that no other run deletes it while it is written; under the
// temporary name that bears its number where the system renames it so,
// else under the unique name it was made with.
HANDLE createNamed(const std::string &path, std::string *name)
{
    // Seeded once per process from its id and the tick count, so that runs started together are
    // unlikely to try the same names. CREATE_NEW below is what settles a clash.
    static std::minstd_rand unique(::GetCurrentProcessId() ^ ::GetTickCount());
    const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = temporaryPrefix(path);
        for (int i = 0; i < 6; ++i)
            *name += letters[unique() % (sizeof letters - 1)];
        // DELETE access is what lets renameOpen() rename through this handle. Leaving
        // FILE_SHARE_DELETE out is what makes the open in removeIfLeftOver() fail while the writer
        // lives.
        const HANDLE file =
            ::CreateFileW(wide(*name).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Only a clash of names is worth another attempt. Any other failure, such as a folder
        // without write permission, goes to the caller at once as an invalid handle.
        if (file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS)
            continue;
        // The number exists only once the file does, hence the second name. If reading it or
        // renaming fails, the file is still usable and *name still holds the name it really has.
        FileIdentity identity;
        if (file != INVALID_HANDLE_VALUE && identityOf(file, &identity) &&
            renameOpen(file, temporaryName(path, identity)))
            *name = temporaryName(path, identity);
        return file;
    }
    return INVALID_HANDLE_VALUE;
}

bool writeAll(HANDLE file, const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // At most 1 MiB at a time, which keeps the size within a DWORD however long the text is:
        // 2.5 MiB takes two full chunks and one of 512 KiB. Empty text writes nothing and
        // succeeds.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        DWORD written = 0;
        // A write that reports success but takes no bytes counts as a failure, or the loop would
        // never end.
        if (!::WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

// One that its writer still holds cannot be opened to be deleted.
void removeIfLeftOver(const std::wstring &name, const FileIdentity &number)
{
    // Opening the reparse point itself means that a link bearing such a name is examined as a
    // link, and its target is left alone.
    const HANDLE file =
        ::CreateFileW(name.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    FileIdentity identity;
    FILE_DISPOSITION_INFO remove{TRUE};
    // The file must bear its own number: a copy or a renamed file has another one and stays.
    // Deletion goes through the handle that was checked, so it cannot hit a file that took the
    // name since, and happens once the handle is closed.
    if (identityOf(file, &identity) && identity.high == number.high && identity.low == number.low)
        ::SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove);
    ::CloseHandle(file);
}

} // namespace

struct Replacement::Impl {
    std::string path;
    HANDLE file = INVALID_HANDLE_VALUE;
    std::string name; // the temporary name, while the file has one

    ~Impl()
    {
        // Closed before deleting: the handle does not share deletion, so DeleteFileW would fail
        // while it is open.
        if (file != INVALID_HANDLE_VALUE)
            ::CloseHandle(file);
        if (!name.empty())
            ::DeleteFileW(wide(name).c_str());
    }
};

Replacement::Replacement() : d(new Impl) {}
Replacement::~Replacement() = default;

bool Replacement::create(const std::string &path, std::string *error)
{
    d->path = path;
    d->file = createNamed(path, &d->name);
    if (d->file != INVALID_HANDLE_VALUE)
        return true;
    // After a failure the name is merely the last one tried and may belong to another run's file,
    // which the destructor would otherwise delete.
    d->name.clear();
    *error = "cannot create a file in " + folderOf(path) + ": " + lastReason();
    return false;
}

bool Replacement::write(const std::string &bytes, std::string *error)
{
    if (writeAll(d->file, bytes))
        return true;
    *error = lastReason();
    return false;
}

std::FILE *Replacement::openStream(std::string *error)
{
    HANDLE copy = nullptr;
    const HANDLE self = ::GetCurrentProcess();
    // The stream gets its own handle, so closing it leaves d->file open for commit(). Both share
    // one file position, so stream output follows what write() has written.
    if (!::DuplicateHandle(self, d->file, self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        *error = lastReason();
        return nullptr;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_BINARY);
    std::FILE *const stream = fd >= 0 ? ::_fdopen(fd, "wb") : nullptr;
    if (!stream) {
        *error = "cannot open a stream on the file";
        // Once _open_osfhandle succeeds, the descriptor owns the handle and _close closes both.
        // CloseHandle is for the case where no descriptor was made.
        if (fd >= 0)
            ::_close(fd);
        else
            ::CloseHandle(copy);
    }
    return stream;
}

// ReplaceFile keeps the replaced file's attributes and security; a file
// that does not exist yet is simply renamed into place.
bool Replacement::commit(std::string *error)
{
    const bool flushed = ::FlushFileBuffers(d->file) != 0;
    // Read before CloseHandle, which may change the last error.
    const DWORD flushError = ::GetLastError();
    ::CloseHandle(d->file);
    // Closed because the file is renamed by name below, which its sharing mode would prevent.
    // Resetting the handle keeps the destructor from closing it twice.
    d->file = INVALID_HANDLE_VALUE;
    if (!flushed) {
        *error = reason(flushError);
        return false;
    }
    const std::wstring native = wide(nativeSeparators(d->path));
    const std::wstring replacement = wide(d->name);
    // ReplaceFileW needs an existing target, so a new path takes MoveFileExW. Its replace flag
    // covers a file that appears between the check and the move.
    const bool replaced = ::GetFileAttributesW(native.c_str()) != INVALID_FILE_ATTRIBUTES
                              ? ::ReplaceFileW(native.c_str(), replacement.c_str(), nullptr,
                                               REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                              : ::MoveFileExW(replacement.c_str(), native.c_str(),
                                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!replaced) {
        *error = lastReason();
        return false;
    }
    // The temporary name is gone now. On the failure paths above it stays set, so the destructor
    // deletes the new file.
    d->name.clear();
    return true;
}

bool replaceFile(const std::string &path, const std::string &bytes, std::string *error)
{
    // The first step that fails sets *error and skips the rest; the destructor then discards the
    // unfinished file.
    Replacement replacement;
    return replacement.create(path, error) && replacement.write(bytes, error) &&
           replacement.commit(error);
}

void removeLeftovers(const std::string &path)
{
    const std::string prefix = temporaryPrefix(path);
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW(wide(prefix + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    // "C:\out\.a.log.talven-" splits into "C:\out\" and ".a.log.talven-". Search results carry no
    // folder, so it is put back before the file is opened.
    const std::string folder = prefix.substr(0, prefix.find_last_of('\\') + 1);
    const std::wstring namePrefix = wide(prefix.substr(folder.size()));
    // The pattern may also match by a file's short name: the long one is
    // compared again.
    do {
        FileIdentity number;
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            ::_wcsnicmp(found.cFileName, namePrefix.c_str(), namePrefix.size()) == 0 &&
            numberOf(found.cFileName, namePrefix.size(), &number))
            removeIfLeftOver(wide(folder) + found.cFileName, number);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

bool canCreateBeside(const std::string &path, std::string *error)
{
    // The destructor deletes the probe on return, whatever the outcome, and `path` itself is not
    // touched.
    Replacement probe;
    return probe.create(path, error);
}

} // namespace platform
