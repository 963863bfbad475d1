#pragma once

#include <asyncjob.h>
#include <collection.h>

#include <QString>

class GraphContext;
class GraphRequest;

/**
 * Reads the mailbox's mail folder tree through the mail-folder delta query:
 * in full without a delta link, else only what changed since that link. A
 * link the service reports as expired (GraphDeltaExpiry) turns the job into
 * a full run, reported as full; a full run refused that way is an ordinary
 * error. An answer with a folder that has no id is refused as a whole.
 */
class GraphFetchFoldersJob : public AsyncJob
{
    Q_OBJECT
public:
    enum Error { RootNotResolved = 100, FolderWithoutId = 100 };

    GraphFetchFoldersJob(GraphContext *context, const Strova::Collection &rootCollection, const QString &deltaLink,
                         QObject *parent);
    ~GraphFetchFoldersJob() override;

    void start() override;

    bool isIncremental() const;
    /** Every folder the delta reported. */
    Strova::Collection::List collections() const;
    /** Folders added or changed; in a full run the same as collections(). */
    Strova::Collection::List changedCollections() const;
    /** Removed folders, carrying only their remote id. */
    Strova::Collection::List removedCollections() const;
    QString deltaLink() const;
    /** The top collection with the resolved id of the mailbox root folder. */
    Strova::Collection rootCollection() const;
    /**
     * After a failure: the stored delta link is of no further use. Either
     * it, or a link the service handed out on the way, points away from the
     * configured service and was not followed; or the service reported it
     * expired and the full run that followed failed.
     */
    bool deltaLinkRefused() const;

    /** The collection of one folder of a mail-folder answer. */
    static Strova::Collection folderCollection(const QJsonObject &folder, const Strova::Collection &rootCollection);

private:
    void fetchDelta();
    void onDeltaDone(GraphRequest *request);

    GraphContext *m_context;
    Strova::Collection m_rootCollection;
    QString m_deltaLink;
    bool m_incremental;
    bool m_deltaLinkRefused = false;
    Strova::Collection::List m_collections;
    Strova::Collection::List m_changedCollections;
    Strova::Collection::List m_removedCollections;
};
