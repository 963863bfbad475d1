#pragma once

#include "graphcontext.h"

#include <agentbase.h>
#include <asyncjob.h>
#include <collection.h>
#include <item.h>
#include <resourcewidgetbase.h>
#include <transportresourcebase.h>

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>

class GraphOAuth;
class GraphSettings;
class QTimer;

/**
 * The agent that mirrors one Microsoft 365 account into the store.
 *
 * Start-up signs in (GraphOAuth), then, once the stored item identifiers are
 * known to be immutable ones, reports "Ready", synchronises the collection
 * tree and polls every PollInterval minutes. The Graph work runs in jobs
 * that get a pointer to the resource's GraphContext.
 */
class GraphResource : public Strova::ResourceWidgetBase, public Strova::AgentBase::ObserverV3, public Strova::TransportResourceBase
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.vesk.Strova.Graph.Resource")
public:
    explicit GraphResource(const QString &identifier);
    ~GraphResource() override;

    /** Well-known mail folders; the row index is what specialFolderIds() stores. */
    struct WellKnownFolder {
        const char *graphName;
        int specialType;
        const char *tag;
        const char *icon;
    };
    static const WellKnownFolder wellKnownFolders[6];

    GraphContext *graphContext();
    GraphSettings *graphSettings() const;
    GraphOAuth *currentSignIn() const;
    QString sentItemsFolderId() const;
    QHash<QString, int> specialFolderIds() const;
    QTimer *pollTimer() const;

Q_SIGNALS:
    void messageSent(const QString &id, const QString &error);

public Q_SLOTS:
    void retrieveCollections() override;
    void retrieveItems(const Strova::Collection &collection) override;
    bool retrieveItems(const Strova::Item::List &items, const QSet<QByteArray> &parts) override;
    void sendMessage(const QString &id, const QByteArray &content);
    void clearFolderSyncState();

protected:
    void doSetOnline(bool online) override;
    void taskAbandoned() override;

    void collectionAdded(const Strova::Collection &collection, const Strova::Collection &parent) override;
    void collectionChanged(const Strova::Collection &collection, const QSet<QByteArray> &changedAttributes) override;
    void collectionRemoved(const Strova::Collection &collection) override;
    void collectionMoved(const Strova::Collection &collection, const Strova::Collection &source,
                         const Strova::Collection &destination) override;
    void itemAdded(const Strova::Item &item, const Strova::Collection &collection) override;
    void itemChanged(const Strova::Item &item, const QSet<QByteArray> &partIdentifiers) override;
    void itemsFlagsChanged(const Strova::Item::List &items, const QSet<QByteArray> &addedFlags,
                           const QSet<QByteArray> &removedFlags) override;
    void itemsMoved(const Strova::Item::List &items, const Strova::Collection &source,
                    const Strova::Collection &destination) override;
    void itemsRemoved(const Strova::Item::List &items) override;
    void sendItem(const Strova::Item &item) override;

private:
    void seedKnownPimCollections();
    void startAuthentication();
    void bindContext();
    void onAuthReady();
    void onAuthFailed(const QString &error);
    void finishStartup();
    void onReloadConfiguration();
    void onAgentNameChanged(const QString &name);
    void startPollTimer();

    // The steps of retrieveCollections().
    void resolveSpecialFolders();
    void listCalendars();
    void listTodoLists(Strova::Collection::List collections);
    void fetchFolders();
    void reportFolders(class GraphFetchFoldersJob *job, const Strova::Collection::List &localCollections);
    Strova::Collection tagged(const Strova::Collection &collection, const QHash<QString, Strova::Collection> &local) const;
    void postponeChange();
    // The outcome of a tree synchronisation, shown in the status.
    void treeSyncSucceeded();
    void treeSyncFailed(const QString &error);
    /** Counts `job` as work of the running task, killed when the task is abandoned. */
    template<typename Job>
    Job *taskJob(Job *job)
    {
        m_taskJobs.append(job);
        return job;
    }

    GraphContext context;
    std::unique_ptr<GraphOAuth> signIn;
    std::unique_ptr<GraphSettings> settings;
    Strova::Collection rootCollection;
    QString folderDeltaLink;
    QString m_sentItemsFolderId;
    QHash<QString, int> m_specialFolderIds;
    Strova::Collection::List pimCollections;
    QSet<QString> knownPimCollectionIds;
    QTimer *m_pollTimer = nullptr;
    QList<QPointer<AsyncJob>> m_taskJobs;
    // A tree synchronisation runs: an error the agent reports now ends it.
    bool m_treeSyncRunning = false;
    // Failed tree synchronisations since the last one that went through.
    int m_treeSyncFailures = 0;
    // The status shows "Ready" or how the tree synchronisation fails, rather
    // than the sign-in or the identifier migration, which it must not cover.
    bool m_statusShowsSync = false;
};
