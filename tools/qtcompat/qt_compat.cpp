// SPDX-License-Identifier: MIT
#include "qtcompat/qt_compat.h"

#if QT_VERSION >= QT_VERSION_CHECK(5, 0, 0)
#    include <QtCore/QEventLoop>
#    include <QtCore/QTimer>
#else
#    include <QtCore/QCoreApplication>
#    include <QtCore/QDir>
#    ifdef _WIN32
#        include <winsock2.h>
#        include <windows.h>
#    else
#        include <poll.h>
#        include <cerrno>
#        include <cstring>
#    endif
#    include <cstdio>
#endif

namespace qtcompat {

namespace {

#if QT_VERSION < QT_VERSION_CHECK(5, 0, 0)
// Whether the connecting socket has an outcome, connected or failed,
// within `ms`: writable, or (Windows) in the exception set.
bool settlesWithin(int descriptor, int ms)
{
#    ifdef _WIN32
    const SOCKET socket = static_cast<SOCKET>(descriptor);
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket, &writable);
    FD_SET(socket, &failed);
    // Split into seconds and microseconds: 1250 ms becomes 1 s and 250000 µs.
    timeval wait = {ms / 1000, ms % 1000 * 1000};
    // The first argument is ignored on Windows. A timeout (0) and an error (-1) both count as no
    // outcome yet.
    return ::select(0, nullptr, &writable, &failed, &wait) > 0;
#    else
    pollfd entry = {descriptor, POLLOUT, 0};
    // poll reports errors and hang-ups unasked, so a refused connection counts as an outcome too.
    // A signal ends the wait with -1, read as none yet.
    return ::poll(&entry, 1, ms) > 0;
#    endif
}
#endif

// Qt's handlers are plain functions without a context pointer, so the taker and the previous
// handler are kept per process. Only one CaughtMessages may live at a time: a second would
// overwrite both.
QtMessageTaker taker = nullptr;

#if QT_VERSION >= QT_VERSION_CHECK(5, 0, 0)
QtMessageHandler before = nullptr;

void handOver(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Of the context only the category is kept, copied into the message; file, line and function
    // are dropped.
    taker({type, QByteArray(context.category), text});
}
#else
QtMsgHandler before = nullptr;

void handOver(QtMsgType type, const char *text) { taker({type, QByteArray(), QString(text)}); }

// Over `to`, at once: on Windows MoveFileEx, which replaces a file that
// exists, where Qt 4's rename does not.
bool replaceFile(const QString &from, const QString &to, QString *error)
{
#    ifdef _WIN32
    if (MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(from).utf16()),
                    reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(to).utf16()),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    *error = QStringLiteral("cannot replace the file (error %1)").arg(GetLastError());
#    else
    // On POSIX, rename replaces an existing target in one step.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    *error = QString::fromLocal8Bit(std::strerror(errno));
#    endif
    return false;
}
#endif

} // namespace

#if QT_VERSION >= QT_VERSION_CHECK(5, 0, 0)
SaveFile::SaveFile(const QString &path) : file(path) {}

bool SaveFile::open() { return file.open(QIODevice::WriteOnly); }

// A short write counts as a failure, as does the -1 of an error.
bool SaveFile::write(const char *bytes, qint64 size) { return file.write(bytes, size) == size; }

// QSaveFile remembers an earlier write error and then refuses to commit, leaving the old file in
// place.
bool SaveFile::commit() { return file.commit(); }

QString SaveFile::errorString() const { return file.errorString(); }

CaughtMessages::CaughtMessages(QtMessageTaker take)
{
    // Set before the handler is installed, since a message may arrive from another thread at once
    // and handOver() calls the taker unchecked.
    taker = take;
    before = qInstallMessageHandler(handOver);
}

CaughtMessages::~CaughtMessages() { qInstallMessageHandler(before); }

void CaughtMessages::passOn(const QtMessage &message)
{
    before(message.type, QMessageLogContext(nullptr, 0, nullptr, message.category.constData()),
           message.text);
}
#else
// The process's own name beside the file: Qt 4's QTemporaryFile keeps its
// file open on Windows after close(), so that it cannot be renamed.
SaveFile::SaveFile(const QString &path)
    : path(path),
      file(QStringLiteral("%1.%2.part").arg(path).arg(QCoreApplication::applicationPid()))
{
}

SaveFile::~SaveFile()
{
    // Also reached when a write or the rename failed, so the partial file does not stay behind.
    if (!committed)
        file.remove();
}

bool SaveFile::open()
{
    // For "out.txt" and process 1234 this is "out.txt.1234.part". Truncating clears what an
    // earlier process with the same id may have left.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return true;
    error = file.errorString();
    return false;
}

bool SaveFile::write(const char *bytes, qint64 size)
{
    if (file.write(bytes, size) == size)
        return true;
    error = file.errorString();
    return false;
}

bool SaveFile::commit()
{
    // Buffered bytes may reach the disk only here, so a full disk can show up now although each
    // write() succeeded. close() returns nothing to check.
    if (!file.flush()) {
        error = file.errorString();
        return false;
    }
    // Closed before the rename, which Windows refuses for a file QFile holds open.
    file.close();
    // Set only by a successful rename; otherwise the destructor still removes the partial file.
    committed = replaceFile(file.fileName(), path, &error);
    return committed;
}

QString SaveFile::errorString() const { return error; }

CaughtMessages::CaughtMessages(QtMessageTaker take)
{
    taker = take;
    before = qInstallMsgHandler(handOver);
}

CaughtMessages::~CaughtMessages() { qInstallMsgHandler(before); }

void CaughtMessages::passOn(const QtMessage &message)
{
    // Qt 4's handlers take 8-bit text and no category. The local copy keeps the bytes alive during
    // the call.
    const QByteArray text = message.text.toLocal8Bit();
    // Qt 4 returns a null pointer when no handler was installed, meaning its built-in output, so
    // the text goes to stderr here.
    if (before)
        before(message.type, text.constData());
    else
        std::fprintf(stderr, "%s\n", text.constData());
}
#endif

void waitForConnection(QTcpSocket &socket, int sliceMs, int leftMs)
{
#if QT_VERSION >= QT_VERSION_CHECK(5, 0, 0)
    Q_UNUSED(leftMs);
    QEventLoop loop;
    QTimer slice;
    slice.setSingleShot(true);
    QObject::connect(&slice, SIGNAL(timeout()), &loop, SLOT(quit()));
    // Any change of state ends the slice early, including the step from name lookup to connecting.
    // The caller therefore looks at the socket's state afterwards rather than assuming an outcome.
    QObject::connect(&socket, SIGNAL(stateChanged(QAbstractSocket::SocketState)), &loop,
                     SLOT(quit()));
    slice.start(sliceMs);
    loop.exec();
#else
    // Qt 4's waitForConnected abandons the attempt when it times out: it is
    // called only once the outcome is there, and then returns at once.
    const int descriptor = socket.socketDescriptor();
    // During a name lookup there is no connecting socket to watch, so Qt waits for the whole of
    // leftMs instead of a slice.
    if (socket.state() != QAbstractSocket::ConnectingState || descriptor == -1) {
        socket.waitForConnected(leftMs);
        return;
    }
    // With no outcome in the slice, the function returns with the attempt still running, and a
    // later call can go on watching it.
    if (settlesWithin(descriptor, sliceMs))
        socket.waitForConnected(leftMs);
#endif
}

} // namespace qtcompat
