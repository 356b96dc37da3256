/*
 * Runs one program through QProcess, from start to collected output and exit code. Output that
 * waitForLine reads beyond the line it returns stays in pendingOut, and waitForFinished puts that
 * remainder before whatever is still unread, so lines already handed out are missing from
 * Finished::out. The elapsed time counts from start, not from the wait.
 */
#include "tests/host/child_process.h"

#include <QtCore/QDateTime>
#include <QtCore/QDeadlineTimer>

#include <signal.h>

namespace e2e {

ChildProcess::ChildProcess() : process(std::make_unique<QProcess>()) {}

ChildProcess::~ChildProcess()
{
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(5000);
    }
}

bool ChildProcess::start(const QString &program, const QStringList &arguments,
                         const QString &workingDirectory)
{
    if (!workingDirectory.isEmpty())
        process->setWorkingDirectory(workingDirectory);
    startedAt = QDateTime::currentMSecsSinceEpoch();
    process->start(program, arguments);
    return process->waitForStarted(5000);
}

QByteArray ChildProcess::waitForLine(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!pendingOut.contains('\n') && !deadline.hasExpired()) {
        // Ends the loop on a timeout or when no more output can come. A partial line stays in
        // pendingOut for waitForFinished.
        if (!process->waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            break;
        pendingOut += process->readAllStandardOutput();
    }
    const int newline = pendingOut.indexOf('\n');
    if (newline < 0)
        return QByteArray();
    const QByteArray line = pendingOut.left(newline);
    pendingOut.remove(0, newline + 1);
    return line;
}

void ChildProcess::signal(int number)
{
    // The id is 0 while nothing runs, and kill with 0 would signal the test's own process group.
    if (process->processId() > 0)
        ::kill(static_cast<pid_t>(process->processId()), number);
}

Finished ChildProcess::waitForFinished(int timeoutMs)
{
    Finished finished;
    finished.inTime = process->waitForFinished(timeoutMs);
    if (!finished.inTime) {
        process->kill();
        process->waitForFinished(5000);
    }
    finished.elapsedMs = QDateTime::currentMSecsSinceEpoch() - startedAt;
    // A process ended by a signal, such as the kill above, has no exit code of its own and reports
    // -1.
    finished.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    finished.out = pendingOut + process->readAllStandardOutput();
    finished.err = process->readAllStandardError();
    return finished;
}

Finished run(const QString &program, const QStringList &arguments, int timeoutMs,
             const QString &workingDirectory)
{
    ChildProcess child;
    if (!child.start(program, arguments, workingDirectory))
        return Finished();
    return child.waitForFinished(timeoutMs);
}

} // namespace e2e
