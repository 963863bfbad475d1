#pragma once

// Small helpers for the maildir tests: they play "another program" that
// changes the folders on disk behind the library's back.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <unistd.h>

namespace MaildirTest
{

inline bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    return file.write(data) == data.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/** A folder with "cur", "new" and "tmp", made the way any maildir program would. */
inline bool makeFolder(const QString &path)
{
    return QDir().mkpath(path + QLatin1String("/cur")) && QDir().mkpath(path + QLatin1String("/new"))
        && QDir().mkpath(path + QLatin1String("/tmp"));
}

/** Every name in @p dir, hidden ones included, sorted. */
inline QStringList allNames(const QString &dir)
{
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    std::sort(names.begin(), names.end());
    return names;
}

inline QStringList sorted(QStringList list)
{
    std::sort(list.begin(), list.end());
    return list;
}

inline bool runningAsRoot()
{
    return ::geteuid() == 0;
}

} // namespace MaildirTest
