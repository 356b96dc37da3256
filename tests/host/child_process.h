// A program the test starts and ends itself: every wait is bounded, and
// only this process is ever signalled.
#ifndef TALVEN_TESTS_HOST_CHILD_PROCESS_H
#define TALVEN_TESTS_HOST_CHILD_PROCESS_H

#include <QtCore/QByteArray>
#include <QtCore/QProcess>
#include <QtCore/QStringList>

#include <memory>

namespace e2e {

struct Finished {
    bool inTime = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    qint64 elapsedMs = 0;
};

class ChildProcess {
public:
    ChildProcess();
    ~ChildProcess(); // kills it if it still runs

    bool start(const QString &program, const QStringList &arguments,
               const QString &workingDirectory = QString());
    // The first stdout line, within `timeoutMs`; empty if none came.
    QByteArray waitForLine(int timeoutMs);
    void signal(int number);
    Finished waitForFinished(int timeoutMs);

private:
    std::unique_ptr<QProcess> process;
    QByteArray pendingOut;
    qint64 startedAt = 0;
};

// Runs a program to its end, killing it after `timeoutMs`.
Finished run(const QString &program, const QStringList &arguments, int timeoutMs,
             const QString &workingDirectory = QString());

} // namespace e2e

#endif
