/*
 * Runs two requests in a row: one for the id of the mailbox root folder, then the folder delta,
 * from the stored link or from the beginning. The root comes first because folderCollection()
 * hangs a folder without a parent id below it. An expired link leads from onDeltaDone() back to
 * fetchDelta() once, as a full run. Each path ends in one emitResult(), and the lists are filled
 * only just before a successful one.
 */
#include "graphfetchfoldersjob.h"

#include "graphdeltaexpiry.h"
#include "graphlogging.h"
#include "graphrequest.h"

#include <i18n.h>
#include <mimeformmessage.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

// The link alone picks the mode. m_incremental is turned off later only when the link has expired,
// so after the job it tells which kind of run gave the result.
GraphFetchFoldersJob::GraphFetchFoldersJob(GraphContext *context, const Strova::Collection &rootCollection,
                                           const QString &deltaLink, QObject *parent)
    : AsyncJob(parent)
    , m_context(context)
    , m_rootCollection(rootCollection)
    , m_deltaLink(deltaLink)
    , m_incremental(!deltaLink.isEmpty())
{
}

GraphFetchFoldersJob::~GraphFetchFoldersJob() = default;

void GraphFetchFoldersJob::start()
{
    auto *request = new GraphRequest(m_context, this);
    request->setPath(QStringLiteral("/me/mailFolders/msgfolderroot?$select=id"));
    connect(request, &AsyncJob::result, this, [this, request] {
        if (request->error()) {
            setError(request->error());
            setErrorText(request->errorText());
            emitResult();
            return;
        }
        const QString rootId = request->result().value(QLatin1String("id")).toString();
        // An answer without an id is a failure even when the request succeeded, since folders
        // without a parent id would have nothing to hang on.
        if (rootId.isEmpty()) {
            setError(RootNotResolved);
            setErrorText(i18nd("skyloom", "Could not resolve the mailbox root folder"));
            emitResult();
            return;
        }
        // Has to be set before the delta is read: onDeltaDone() passes this collection to
        // folderCollection().
        m_rootCollection.setRemoteId(rootId);
        fetchDelta();
    });
    request->start();
}

void GraphFetchFoldersJob::fetchDelta()
{
    auto *request = new GraphRequest(m_context, this);
    // A stored link is a whole URL and already carries its query, so it is not put together from a
    // path like the first request of a full run.
    if (m_incremental) {
        request->setUrl(QUrl(m_deltaLink));
    } else {
        request->setPath(QStringLiteral("/me/mailFolders/delta?$select=id,displayName,parentFolderId,totalItemCount"));
    }
    connect(request, &AsyncJob::result, this, [this, request] {
        onDeltaDone(request);
    });
    request->start();
}

void GraphFetchFoldersJob::onDeltaDone(GraphRequest *request)
{
    if (request->error()) {
        // The m_incremental test prevents a loop: after a 410 the second run has it off, so
        // another 410 falls through to the plain error below.
        if (m_incremental && GraphDeltaExpiry::isExpired(request)) {
            qCInfo(GRAPH_LOG).nospace() << "folder delta link expired (HTTP " << request->httpStatus() << ", "
                                        << request->errorCode() << "), fetching the whole folder tree";
            // Whatever the full run brings, the stored link is of no further use.
            m_deltaLinkRefused = true;
            // Cleared so that deltaLink() does not hand the dead link out again if the full run
            // fails too.
            m_deltaLink.clear();
            m_incremental = false;
            m_collections.clear();
            m_changedCollections.clear();
            m_removedCollections.clear();
            fetchDelta();
            return;
        }
        // Keeps a true left by an earlier expiry. A refused URL counts only in an incremental run,
        // as a full run uses no stored link.
        m_deltaLinkRefused = m_deltaLinkRefused || (m_incremental && request->urlRefused());
        setError(request->error());
        setErrorText(request->errorText());
        emitResult();
        return;
    }
    const QJsonArray values = request->values();
    // Collected in local lists first, so a bad entry 3 of 5 leaves the members and the old link as
    // they were.
    Strova::Collection::List changed;
    Strova::Collection::List removed;
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QJsonObject folder = values.at(i).toObject();
        const QString id = folder.value(QLatin1String("id")).toString();
        if (id.isEmpty()) {
            // Without its id a folder cannot be matched, and dropping it alone
            // would lose its subfolders: nothing of this answer is used.
            qCWarning(GRAPH_LOG) << "folder delta: entry" << i << "of" << values.size() << "has no id, refusing the answer";
            setError(FolderWithoutId);
            setErrorText(i18nd("skyloom", "The folder list from Microsoft 365 was refused: entry %1 of %2 has no folder id.",
                               QString::number(i + 1), QString::number(values.size())));
            emitResult();
            return;
        }
        // The presence of the key decides, whatever its value.
        if (folder.contains(QLatin1String("@removed"))) {
            removed.append(Strova::Collection::fromRemoteId(id));
            continue;
        }
        changed.append(folderCollection(folder, m_rootCollection));
    }
    // Replaced only once all entries have passed; after a refused answer deltaLink() still gives
    // the previous link.
    m_deltaLink = request->deltaLink();
    m_changedCollections = changed;
    m_collections = changed;
    m_removedCollections = removed;
    emitResult();
}

Strova::Collection GraphFetchFoldersJob::folderCollection(const QJsonObject &folder, const Strova::Collection &rootCollection)
{
    Strova::Collection collection;
    collection.setRemoteId(folder.value(QLatin1String("id")).toString());
    collection.setName(folder.value(QLatin1String("displayName")).toString());
    collection.setContentMimeTypes({Strova::Collection::mimeType(), Mimeform::Message::mimeType()});
    collection.setRights(Strova::Collection::Rights(QFlag(0x3f)));
    const QString parentId = folder.value(QLatin1String("parentFolderId")).toString();
    // The parent is named by remote id alone, so a folder may be listed before its parent.
    collection.setParentCollection(parentId.isEmpty() ? Strova::Collection::fromRemoteId(rootCollection.remoteId())
                                                      : Strova::Collection::fromRemoteId(parentId));
    return collection;
}

bool GraphFetchFoldersJob::isIncremental() const
{
    return m_incremental;
}

Strova::Collection::List GraphFetchFoldersJob::collections() const
{
    return m_collections;
}

Strova::Collection::List GraphFetchFoldersJob::changedCollections() const
{
    return m_changedCollections;
}

Strova::Collection::List GraphFetchFoldersJob::removedCollections() const
{
    return m_removedCollections;
}

QString GraphFetchFoldersJob::deltaLink() const
{
    return m_deltaLink;
}

Strova::Collection GraphFetchFoldersJob::rootCollection() const
{
    return m_rootCollection;
}

bool GraphFetchFoldersJob::deltaLinkRefused() const
{
    return m_deltaLinkRefused;
}
