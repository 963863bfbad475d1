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
 * Creates @p path, which must not exist yet, writes @p data to it and syncs
 * the data to the disk. On Failed, @p errorText holds the system's text and
 * whatever was written stays.
 */
CreateResult createFile(const QString &path, const QByteArray &data, QString *errorText);

/**
 * Writes @p data to the new file @p tmpPath, syncs it to the disk and then
 * renames it over @p target in one step, keeping the target's permissions.
 * On failure the temporary file is removed and @p errorText holds the
 * system's text. The rename itself is durable once the target's directory
 * is synced (syncDirectory()).
 */
bool replaceFile(const QString &tmpPath, const QString &target, const QByteArray &data, QString *errorText);

/**
 * Replaces the content of the existing file @p path with @p data in place
 * and syncs it to the disk. On failure @p errorText holds the system's text
 * and the file may hold part of @p data.
 */
bool rewriteFile(const QString &path, const QByteArray &data, QString *errorText);

/**
 * Syncs the directory @p dir, which makes the names created, renamed or
 * removed in it durable. A file system that cannot sync directories counts
 * as done. On failure @p errorText holds the system's text.
 */
bool syncDirectory(const QString &dir, QString *errorText);

/**
 * Renames @p from to @p to unless something already has the name @p to.
 * On failure @p errorText holds the system's text and errno is kept.
 */
bool renameNoReplace(const QString &from, const QString &to, QString *errorText);

} // namespace Vespim::FileOps
