#pragma once

// Small helpers shared by the watcher tests: fake converter scripts and file ages.

#include <signal.h>

#include <cerrno>

#include <QDateTime>
#include <QFile>
#include <QString>

namespace watchertest {

// Writes an executable /bin/sh script and returns its path.
inline QString writeScript(const QString& path, const QByteArray& body)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write("#!/bin/sh\n");
    f.write(body);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Writes a file of the given size (bytes of 'x').
inline bool writeFile(const QString& path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(QByteArray(int(size), 'x')) == size;
}

// Sets the file's modification time.
inline bool setModified(const QString& path, const QDateTime& when)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    return f.setFileTime(when, QFileDevice::FileModificationTime);
}

// The whole text of a file; empty when it cannot be read.
inline QString readText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// True while the process whose id the file holds exists (QProcess reaps a
// finished converter, so an ended one is gone)
inline bool processExists(const QString& pidFile)
{
    bool ok = false;
    const pid_t pid = readText(pidFile).trimmed().toInt(&ok);
    return ok && pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH);
}

}  // namespace watchertest
