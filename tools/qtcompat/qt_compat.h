// SPDX-License-Identifier: MIT
// The Qt calls of the tools that Qt 4.8 (the Windows target's) and Qt 5
// spell differently; everything else they use is the API both share.
#ifndef TALVEN_HOST_QT_COMPAT_H
#define TALVEN_HOST_QT_COMPAT_H

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QtGlobal>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpSocket>

#include <memory>

#if QT_VERSION >= QT_VERSION_CHECK(5, 0, 0)
#    include <QtCore/QLoggingCategory>
#    include <QtCore/QSaveFile>
#    include <QtGui/QGuiApplication>
#else
#    include <QtCore/QFile>
#    include <QtGui/QApplication>
// Qt 4 builds the string at run time; the text is UTF-8 either way.
#    define QStringLiteral(text) QString::fromUtf8(text)
#endif

namespace qtcompat {

// What painting text into a QImage needs, and nothing more: fonts, no
// display, no event loop. Qt 5: a QGuiApplication on the offscreen
// platform; Qt 4: a QApplication without the GUI.
class PaintingApplication {
public:
    explicit PaintingApplication(char *argv0) : argv{argv0, nullptr}
    {
#if QT_VERSION >= QT_VERSION_CHECK(5, 0, 0)
        // Starting the platform warns about an unset XDG_RUNTIME_DIR, which
        // offscreen rendering never uses.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QLoggingCategory::setFilterRules(QStringLiteral("default.warning=false"));
        application.reset(new QGuiApplication(argc, argv));
        QLoggingCategory::setFilterRules(QString());
#else
        application.reset(new QApplication(argc, argv, false));
#endif
    }

private:
    int argc = 1;
    char *argv[2];
#if QT_VERSION >= QT_VERSION_CHECK(5, 0, 0)
    std::unique_ptr<QGuiApplication> application;
#else
    std::unique_ptr<QApplication> application;
#endif
};

// Lets the connection attempt of `socket` go on for up to `sliceMs` of the
// `leftMs` it may still take, so that a stop asked for is seen within a
// slice. Qt 5 runs an event loop for the slice, since a timed-out
// waitForConnected abandons the attempt. Qt 4 runs on Windows, where a
// process without a desktop (a service; Wine without a display) cannot
// start an event loop: there the socket itself is watched for the slice,
// and Qt takes the outcome once there is one. A name still being looked
// up is waited for as a whole, the lookup and the connection after it.
void waitForConnection(QTcpSocket &socket, int sliceMs, int leftMs);

// A file written as a whole: readers see the old file or the new one,
// never a part. Qt 5's QSaveFile; in Qt 4 a file of its own beside it,
// renamed over it once written and removed otherwise.
class SaveFile {
public:
    explicit SaveFile(const QString &path);
#if QT_VERSION < QT_VERSION_CHECK(5, 0, 0)
    ~SaveFile();
#endif
    SaveFile(const SaveFile &) = delete;
    SaveFile &operator=(const SaveFile &) = delete;

    bool open(); // for writing
    bool write(const char *bytes, qint64 size);
    bool commit(); // false: the file is as it was
    QString errorString() const;

private:
#if QT_VERSION >= QT_VERSION_CHECK(5, 0, 0)
    QSaveFile file;
#else
    QString path;
    QFile file;
    QString error;
    bool committed = false;
#endif
};

// One of Qt's messages as a handler gets it; Qt 4 has no categories.
struct QtMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
using QtMessageTaker = void (*)(const QtMessage &message);

// Hands Qt's messages to `take` instead of the handler before it while it
// lives. Qt 4 and Qt 5 install handlers of different types.
class CaughtMessages {
public:
    explicit CaughtMessages(QtMessageTaker take);
    ~CaughtMessages();
    CaughtMessages(const CaughtMessages &) = delete;
    CaughtMessages &operator=(const CaughtMessages &) = delete;

    // Gives `message` to the handler that was there before.
    static void passOn(const QtMessage &message);
};

// The IPv4 address `address` is, also spelt as an IPv4-mapped IPv6
// address; `isV4` false if it is none.
inline quint32 toIPv4Address(const QHostAddress &address, bool *isV4)
{
#if QT_VERSION >= QT_VERSION_CHECK(5, 0, 0)
    return address.toIPv4Address(isV4);
#else
    *isV4 = address.protocol() == QAbstractSocket::IPv4Protocol;
    if (*isV4)
        return address.toIPv4Address();
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return 0;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 0; i < 10; ++i) {
        if (bytes[i] != 0)
            return 0;
    }
    if (bytes[10] != 0xff || bytes[11] != 0xff)
        return 0;
    *isV4 = true;
    return (quint32(bytes[12]) << 24) | (quint32(bytes[13]) << 16) | (quint32(bytes[14]) << 8) |
           bytes[15];
#endif
}

} // namespace qtcompat

#endif
