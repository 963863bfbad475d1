#pragma once

#include "strova_framework_export.h"

#include <QObject>
#include <QString>
#include <QStringList>

/**
 * The process-wide watcher of files and folders.
 *
 * Add a path with addFile() or addDir() (counted: each add needs one remove).
 * dirty(path) is emitted when a watched file's content or a watched folder's
 * list of entries changes, created(path) when a watched path that was missing
 * appears, deleted(path) when it goes. The parent folder of every watched
 * path is watched too, so a path keeps being watched after it was deleted and
 * written anew, and after an editor saved it by writing a new file and
 * renaming it over the old one (which gives dirty(path), or created(path)
 * when the old file had gone first). A path whose parent folder does not
 * exist is only seen once it exists at the next change of the path itself.
 *
 * Reports for one path are gathered for a short moment (delay()), so a burst
 * of writes gives one signal. For the main thread only.
 */
class STROVA_FRAMEWORK_EXPORT FileWatcher : public QObject
{
    Q_OBJECT
public:
    static FileWatcher *self();
    ~FileWatcher() override;

    void addFile(const QString &path);
    void removeFile(const QString &path);
    void addDir(const QString &path);
    void removeDir(const QString &path);
    bool contains(const QString &path) const;
    /** All watched paths. */
    QStringList paths() const;

    /** The time reports are gathered for, in milliseconds (default 50). */
    int delay() const;
    void setDelay(int milliseconds);

Q_SIGNALS:
    void dirty(const QString &path);
    void created(const QString &path);
    void deleted(const QString &path);

private:
    explicit FileWatcher(QObject *parent);
    void add(const QString &path, bool isDir);
    void remove(const QString &path);
    void onChanged(const QString &path);
    void check();

    class Private;
    Private *const d;
};
