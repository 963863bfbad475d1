/*
 * Declares the resource that the tests drive: overrides supply format, transfer and settings,
 * while counters and accessors make the base class's choices visible.
 */
#pragma once

// A small resource on one iCalendar file, local or remote, built on
// SingleFileResourceBase the way a real single-file resource is: events are
// the items of the one collection that stands for the file.

#include "singlefileresourcebase.h"

#include <almanacincidence.h>

#include <QStringList>

class ICalFileResource : public Strova::SingleFileResourceBase
{
    Q_OBJECT
public:
    static const char eventMimeType[];

    explicit ICalFileResource(const QString &id);
    ~ICalFileResource() override;

    QFuture<bool> readFile(bool taskContext = false) override;
    void writeFile(bool taskContext = false) override;
    // Unpacks the flag and calls the bool overload; this is the form that fits the QVariant passed
    // by scheduleWrite().
    void writeFile(const QVariant &taskContext) override;

    // What the tests look at.
    QUrl url() const;
    // Replaces the URL only; the file watch and the known hash stay as they are.
    void setUrl(const QUrl &url);
    QByteArray hash() const;
    void setKnownHash(const QByteArray &hash);
    QStringList summaries() const;
    void addEvent(const QString &uid, const QString &summary);
    QString runtimeConfigPath() const;
    using SingleFileResourceBase::calculateHash;
    using SingleFileResourceBase::loadHash;
    using SingleFileResourceBase::saveHash;
    using SingleFileResourceBase::cacheFile;
    using SingleFileResourceBase::fileChanged;
    using SingleFileResourceBase::collectionChanged;
    using SingleFileResourceBase::handleProgress;
    QString icon() const
    {
        return collectionIcon;
    }
    bool hasDownloadJob() const
    {
        return downloadJob != nullptr;
    }
    bool hasUploadJob() const
    {
        return uploadJob != nullptr;
    }

    // These count calls, not successes: writeCount also rises when the URL is empty or the
    // resource is read-only. A file whose hash is unchanged raises unchangedCount and, as it is
    // loaded again, loadCount too.
    int loadCount = 0;
    int unchangedCount = 0;
    int hashChangeCount = 0;
    int writeCount = 0;
    int transferTimeoutMs = 60000;
    // Overwritten from the settings by each applyConfigurationChanges() call.
    bool readOnly = false;

protected:
    void applyConfigurationChanges() override;
    bool loadFromFile(const QString &fileName) override;
    bool writeToFile(const QString &fileName) override;
    void setLocalFileName(const QString &fileName) override;
    void handleHashChange() override;
    bool isReadOnly() const override;
    Strova::Collection fileCollection() const override;

    void retrieveCollections() override;
    void retrieveItems(const Strova::Collection &collection) override;

    void itemAdded(const Strova::Item &item, const Strova::Collection &collection) override;

private:
    Almanac::Incidence::List m_events;
    // The local path now registered with the file watcher, or empty for none; kept apart from
    // fileUrl so that the old path can still be removed after the URL has changed.
    QString m_watched;
};
