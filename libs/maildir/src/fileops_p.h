#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

// Thin wrappers over the system calls the folder operations need. They keep
// the hot paths (adding, renaming, looking up and listing entries) at one
// system call per step.
namespace Vespim::FileOps
{

/** Not empty, not "." or "..", no "/" and no NUL: a name that stays inside its directory. */
bool isSafeName(QStringView name);

/** Names of the regular, non-hidden files in @p dir (symbolic links followed), in directory order. */
QStringList listRegularFiles(const QString &dir);

/** Whether @p path is a regular file (symbolic links followed). */
bool isRegularFile(const QString &path);

/** Whether anything, a dangling symbolic link included, has the name @p path. */
bool nameExists(const QString &path);

enum class CreateResult { Created, Exists, Failed };
/**
 * Creates @p path, which must not exist yet, and writes @p data to it. On
 * Failed, @p errorText holds the system's text and whatever was written stays.
 */
CreateResult createFile(const QString &path, const QByteArray &data, QString *errorText);

/**
 * Writes @p data to the new file @p tmpPath and then renames it over
 * @p target in one step, keeping the target's permissions. On failure the
 * temporary file is removed and @p errorText holds the system's text.
 */
bool replaceFile(const QString &tmpPath, const QString &target, const QByteArray &data, QString *errorText);

/**
 * Renames @p from to @p to unless something already has the name @p to.
 * On failure @p errorText holds the system's text and errno is kept.
 */
bool renameNoReplace(const QString &from, const QString &to, QString *errorText);

} // namespace Vespim::FileOps
