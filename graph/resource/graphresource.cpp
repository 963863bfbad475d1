/*
 * Runs a Microsoft 365 account as a store agent: signs in, mirrors the mail folder tree,
 * calendars, contacts and task lists into local collections, and answers requests for items and
 * local changes with an error. Start-up goes from the constructor through a queued seeding step to
 * sign-in, and only a ready sign-in with migrated identifiers starts the tree synchronisation and
 * the poll timer. One synchronisation is a chain of asynchronous jobs, each started from the
 * result handler of the one before: special folders, calendars, task lists, folder delta, local
 * copies, report. The chain shares the special folder ids, the last good calendar and list set,
 * and the folder delta link, which moves forward only once the store has committed a report.
 * Sending a message runs beside this chain with its own two requests.
 */
#include "graphresource.h"

#include "graphbatchjob.h"
#include "graphendpoints.h"
#include "graphfetchfoldersjob.h"
#include "graphlogging.h"
#include "graphoauth.h"
#include "graphrequest.h"
#include "graphresourceadaptor.h"
#include "graphsettings.h"
#include "graphsyncstateattribute.h"

#include <attributefactory.h>
#include <cardfileaddressee.h>
#include <changerecorder.h>
#include <collectionfetchjob.h>
#include <collectionfetchscope.h>
#include <collectionmodifyjob.h>
#include <entitydisplayattribute.h>
#include <i18n.h>
#include <itemfetchscope.h>
#include <specialcollectionattribute.h>
#include <specialmailcollections.h>

#include <QJsonObject>
#include <QTimer>

#include <utility>

namespace
{
const QString eventMimeType = QStringLiteral("application/x-vnd.strova.calendar.event");
const QString todoMimeType = QStringLiteral("application/x-vnd.strova.calendar.todo");

// Tells calendars, task lists and address books from mail folders by content type alone. One
// matching type is enough, so a collection that also holds other types still counts. It is used on
// local copies, where the listing that produced them is no longer at hand.
bool isPimCollection(const Strova::Collection &collection)
{
    const QStringList types = collection.contentMimeTypes();
    return types.contains(eventMimeType) || types.contains(todoMimeType) || types.contains(Cardfile::Addressee::mimeType());
}

QString migrationPendingText()
{
    return i18nd("skyloom", "Waiting for the item identifier migration to finish");
}

QString replayUnavailableText()
{
    return i18nd("skyloom", "Sending local changes to Microsoft 365 is not available in this version; the change stays queued.");
}

// Builds a collection without a parent: reportFolders() attaches it to the root once the folder
// job has delivered the current root. The rights arrive as raw bits and are passed on unchecked,
// so the caller must give a valid combination.
Strova::Collection pimCollection(const QString &remoteId, const QString &name, const QString &mimeType, int rights,
                                 const QString &icon)
{
    Strova::Collection collection;
    collection.setRemoteId(remoteId);
    collection.setName(name);
    collection.setContentMimeTypes({mimeType});
    collection.setRights(Strova::Collection::Rights(QFlag(rights)));
    collection.attribute<Strova::EntityDisplayAttribute>(Strova::Collection::AddIfMissing)->setIconName(icon);
    return collection;
}
} // namespace

// The row number is the key that ties the steps together: resolveSpecialFolders() sends its
// requests in this order, reads the answers by the same index and stores that index per folder id,
// and tagged() uses it to come back here. Sent items must stay in row 1, because the resolving
// code picks out m_sentItemsFolderId by that number.
const GraphResource::WellKnownFolder GraphResource::wellKnownFolders[6] = {
    {"inbox", Strova::SpecialMailCollections::Inbox, "inbox", "mail-folder-inbox"},
    {"sentitems", Strova::SpecialMailCollections::SentMail, "sent-mail", "mail-folder-sent"},
    {"drafts", Strova::SpecialMailCollections::Drafts, "drafts", "document-edit"},
    {"deleteditems", Strova::SpecialMailCollections::Trash, "trash", "user-trash"},
    {"junkemail", Strova::SpecialMailCollections::Spam, "spam", "mail-mark-junk"},
    {"outbox", Strova::SpecialMailCollections::Outbox, "outbox", "mail-folder-outbox"},
};

GraphResource::GraphResource(const QString &identifier)
    : Strova::ResourceWidgetBase(identifier)
    , settings(std::make_unique<GraphSettings>(this))
{
    // Set here as well as in bindContext(), so the context has a service root even before the
    // first sign-in object exists.
    context.serviceRoot = GraphEndpoints::serviceRoot();

    rootCollection.setParentCollection(Strova::Collection::root());
    rootCollection.setContentMimeTypes({Strova::Collection::mimeType()});
    rootCollection.setRemoteId(QStringLiteral("msgfolderroot"));

    setNeedsNetwork(true);
    Strova::AttributeFactory::registerAttribute<GraphSyncStateAttribute>();
    new GraphResourceAdaptor(this);

    changeRecorder()->collectionFetchScope().setAncestorRetrieval(Strova::CollectionFetchScope::All);
    changeRecorder()->collectionFetchScope().fetchAttribute<GraphSyncStateAttribute>();
    changeRecorder()->itemFetchScope().fetchFullPayload();
    changeRecorder()->itemFetchScope().setAncestorRetrieval(Strova::ItemFetchScope::Parent);
    changeRecorder()->itemFetchScope().setFetchModificationTime(false);

    folderDeltaLink = settings->folderDeltaLink();

    connect(this, &Strova::AgentBase::error, this, [this](const QString &message) {
        qCWarning(GRAPH_LOG) << "AgentBase error:" << message;
        // Tasks run one at a time, and a task that fails reports its error
        // as it ends: while the tree synchronisation runs, this is its end,
        // whether the folder delta failed, the store refused the report or
        // the task was abandoned.
        if (m_treeSyncRunning) {
            treeSyncFailed(message);
        }
    });
    connect(this, &Strova::AgentBase::reloadConfiguration, this, &GraphResource::onReloadConfiguration);
    connect(this, &Strova::AgentBase::agentNameChanged, this, &GraphResource::onAgentNameChanged);

    // Queued, so it runs from the event loop after the constructor has returned, and not on a
    // half-built object. It also begins the first sign-in.
    QMetaObject::invokeMethod(this, &GraphResource::seedKnownPimCollections, Qt::QueuedConnection);
}

GraphResource::~GraphResource()
{
    // Jobs talk to the context and the sign-in object: end them before those go.
    const QList<AsyncJob *> jobs = findChildren<AsyncJob *>(Qt::FindDirectChildrenOnly);
    // Left to QObject, the children would be deleted in the base class destructor, which runs
    // after the members context and signIn have been destroyed.
    qDeleteAll(jobs);
}

GraphContext *GraphResource::graphContext()
{
    return &context;
}

GraphSettings *GraphResource::graphSettings() const
{
    return settings.get();
}

GraphOAuth *GraphResource::currentSignIn() const
{
    // Null until startAuthentication() has run once. The object is owned here and replaced at each
    // new sign-in, so a caller must not keep the pointer.
    return signIn.get();
}

QString GraphResource::sentItemsFolderId() const
{
    // Empty until resolveSpecialFolders() has got an id for the sent items row.
    return m_sentItemsFolderId;
}

QHash<QString, int> GraphResource::specialFolderIds() const
{
    // Maps a folder's remote id to its row in wellKnownFolders; empty until the batch lookup has
    // succeeded.
    return m_specialFolderIds;
}

QTimer *GraphResource::pollTimer() const
{
    // Null until finishStartup() has run for the first time.
    return m_pollTimer;
}

void GraphResource::taskAbandoned()
{
    // The task's error is reported already; its jobs end without a result,
    // so nothing they would still bring reaches the store or the settings.
    const QList<QPointer<AsyncJob>> jobs = std::exchange(m_taskJobs, {});
    int killed = 0;
    for (const QPointer<AsyncJob> &job : jobs) {
        // The list holds guarded pointers, so a job that has deleted itself since reads as null
        // here. A finished job is left alone, as its result has been handed out already.
        if (job && !job->isFinished()) {
            job->kill();
            ++killed;
        }
    }
    qCInfo(GRAPH_LOG) << "task abandoned, stopped" << killed << "of its jobs";
}

void GraphResource::doSetOnline(bool online)
{
    Strova::ResourceWidgetBase::doSetOnline(online);
    // Going online always begins a new sign-in, and finishStartup() restarts the poll timer at its
    // end. Going offline only stops the timer, which does not exist yet if no sign-in has ever
    // completed.
    if (online) {
        startAuthentication();
    } else if (m_pollTimer) {
        m_pollTimer->stop();
    }
}

// --- start-up ---------------------------------------------------------------

void GraphResource::seedKnownPimCollections()
{
    auto *fetch = new Strova::CollectionFetchJob(Strova::Collection::root(), Strova::CollectionFetchJob::Recursive, this);
    fetch->fetchScope().setResource(identifier());
    connect(fetch, &AsyncJob::result, this, [this, fetch] {
        if (fetch->error()) {
            qCWarning(GRAPH_LOG) << "seeding known collections failed:" << fetch->errorText();
            return;
        }
        const Strova::Collection::List collections = fetch->collections();
        for (const Strova::Collection &collection : collections) {
            if (isPimCollection(collection)) {
                // reportFolders() compares this set with the current listing to find what has
                // gone. Seeding it from the store lets it notice a calendar deleted on the server
                // while the agent was not running: its id is in the set but not in the new
                // listing.
                knownPimCollectionIds.insert(collection.remoteId());
            }
        }
    });
    fetch->start();
    // Sign-in does not wait for the fetch above; a failed fetch only leaves the set unseeded.
    startAuthentication();
}

void GraphResource::startAuthentication()
{
    // From here until finishStartup() the status belongs to the sign-in, so the outcome of a tree
    // synchronisation must not overwrite it.
    m_statusShowsSync = false;
    signIn = std::make_unique<GraphOAuth>(settings->tenantId(), settings->clientId(), identifier(), this);
    connect(signIn.get(), &GraphOAuth::ready, this, &GraphResource::onAuthReady);
    connect(signIn.get(), &GraphOAuth::failed, this, &GraphResource::onAuthFailed);
    // The assignment above has destroyed the previous sign-in object, and the context keeps only a
    // raw pointer to it. It must be bound to the new one before authenticate() or any request can
    // use the context.
    bindContext();
    Q_EMIT status(Running, i18ndc("skyloom", "@info:status", "Authenticating with Microsoft 365"));
    signIn->authenticate();
}

void GraphResource::bindContext()
{
    context.serviceRoot = GraphEndpoints::serviceRoot();
    context.signIn = signIn.get();
}

void GraphResource::onAuthReady()
{
    qCDebug(GRAPH_LOG) << "auth ready, starting collection tree sync";
    bindContext();
    // Only migrated identifiers lead to finishStartup(). Otherwise the status ends as Broken, no
    // synchronisation is started from here, and the retrieval methods cancel their tasks on the
    // same flag.
    if (settings->immutableIdsMigrated()) {
        finishStartup();
        return;
    }
    // The identifier migration plugs in here; until it exists the agent
    // cannot vouch for its stored identifiers and keeps retrievals gated.
    Q_EMIT status(Running, i18ndc("skyloom", "@info:status", "Migrating item identifiers"));
    const QString error = i18nd("skyloom", "The item identifier migration is not available in this version.");
    qCWarning(GRAPH_LOG) << "id migration failed:" << error;
    Q_EMIT status(Broken, i18ndc("skyloom", "@info:status", "Failed to migrate item identifiers: %1", error));
}

void GraphResource::onAuthFailed(const QString &error)
{
    qCWarning(GRAPH_LOG) << "auth failed:" << error;
    // m_statusShowsSync is still false at this point, so a later tree synchronisation cannot
    // replace this status with its own.
    Q_EMIT status(Broken, i18ndc("skyloom", "@info:status", "Authentication failed: %1", error));
}

void GraphResource::finishStartup()
{
    // Set before synchronizeCollectionTree(), so that a failure of this first synchronisation is
    // already shown. The failure count starts afresh with each completed sign-in.
    m_statusShowsSync = true;
    m_treeSyncFailures = 0;
    Q_EMIT status(Idle, i18ndc("skyloom", "@info:status", "Ready"));
    synchronizeCollectionTree();
    // This method runs after every successful sign-in, also after going online again. Creating the
    // timer once keeps a second one from polling alongside the first.
    if (!m_pollTimer) {
        m_pollTimer = new QTimer(this);
        connect(m_pollTimer, &QTimer::timeout, this, &Strova::ResourceBase::synchronize);
    }
    // An interval below 1 means no polling: a zero timeout would make the timer fire without
    // pause.
    if (settings->pollInterval() >= 1) {
        startPollTimer();
    }
}

void GraphResource::startPollTimer()
{
    // The setting is in minutes and QTimer counts milliseconds: 15 becomes 15 * 60000 = 900000.
    // Starting a timer that is already running restarts it with the new interval.
    m_pollTimer->start(settings->pollInterval() * 60000);
}

void GraphResource::onReloadConfiguration()
{
    // Both values must be read before load() overwrites them, or the comparison below could never
    // see a change of account settings.
    const QString oldTenant = settings->tenantId();
    const QString oldClient = settings->clientId();
    settings->load();
    folderDeltaLink = settings->folderDeltaLink();
    if (settings->tenantId() != oldTenant || settings->clientId() != oldClient) {
        // The tokens were issued for the old tenant and client. They are dropped through the old
        // sign-in object, before startAuthentication() replaces it.
        if (signIn) {
            signIn->forgetTokens();
        }
        startAuthentication();
        return;
    }
    // Without a timer there is nothing to adjust: finishStartup() reads the interval from the
    // settings when it creates one.
    if (m_pollTimer) {
        if (settings->pollInterval() < 1) {
            m_pollTimer->stop();
        } else {
            startPollTimer();
        }
    }
}

void GraphResource::onAgentNameChanged(const QString &name)
{
    // Only the collections directly below the store's root are looked at, which for this resource
    // is its own top-level collection; the folders below keep their server names.
    auto *fetch = new Strova::CollectionFetchJob(Strova::Collection::root(), Strova::CollectionFetchJob::FirstLevel, this);
    fetch->fetchScope().setResource(identifier());
    connect(fetch, &AsyncJob::result, this, [this, fetch, name] {
        if (fetch->error()) {
            qCWarning(GRAPH_LOG) << "root collection fetch for rename failed:" << fetch->errorText();
            return;
        }
        const Strova::Collection::List collections = fetch->collections();
        for (Strova::Collection collection : collections) {
            if (collection.name() != name) {
                collection.setName(name);
                (new Strova::CollectionModifyJob(collection, this))->start();
            }
        }
    });
    fetch->start();
}

// --- retrieval --------------------------------------------------------------

void GraphResource::retrieveCollections()
{
    // The check comes before m_treeSyncRunning is set, so a run refused here is not counted as a
    // failed tree synchronisation.
    if (!settings->immutableIdsMigrated()) {
        cancelTask(migrationPendingText());
        return;
    }
    // Entries of jobs that have been deleted have turned null; without this the list would grow
    // with every poll.
    m_taskJobs.removeAll(nullptr);
    m_treeSyncRunning = true;
    // The ids are looked up until one lookup has yielded any, then reused for the life of the
    // process. A failed batch leaves the map empty, so the next synchronisation tries again.
    if (m_specialFolderIds.isEmpty()) {
        resolveSpecialFolders();
    } else {
        listCalendars();
    }
}

void GraphResource::resolveSpecialFolders()
{
    QList<GraphBatchJob::Request> requests;
    for (const WellKnownFolder &folder : wellKnownFolders) {
        requests.append({GraphRequest::Get, QStringLiteral("/me/mailFolders/%1?$select=id").arg(GraphEndpoints::pathSegment(QLatin1String(folder.graphName))), {}});
    }
    auto *batch = taskJob(new GraphBatchJob(&context, requests, this));
    // A mailbox need not have each of these folders. A missing one must not fail the whole batch;
    // its row then gives no id and is skipped below.
    batch->setTreatNotFoundAsSuccess(true);
    connect(batch, &AsyncJob::result, this, [this, batch] {
        if (batch->error()) {
            qCWarning(GRAPH_LOG) << "special folder resolve failed:" << batch->errorText();
        } else {
            const QList<QJsonObject> results = batch->results();
            for (int row = 0; row < results.size(); ++row) {
                const QString id = results.at(row).value(QLatin1String("id")).toString();
                if (id.isEmpty()) {
                    continue;
                }
                // The row is stored, not the name. If the answer in row 3 (deleteditems) carries
                // the id "X", then "X" maps to 3, and tagged() later gives folder "X" the tag
                // "trash" and the icon "user-trash".
                m_specialFolderIds.insert(id, row);
                if (row == 1) {
                    m_sentItemsFolderId = id;
                }
            }
            qCDebug(GRAPH_LOG) << "resolved" << m_specialFolderIds.size() << "special folders";
        }
        // Reached after a failure too: the folders are then reported without their special tags,
        // which is better than no synchronisation.
        listCalendars();
    });
    batch->start();
}

void GraphResource::listCalendars()
{
    auto *request = taskJob(new GraphRequest(&context, this));
    request->setPath(QStringLiteral("/me/calendars?$select=id,name,canEdit,isDefaultCalendar"));
    connect(request, &AsyncJob::result, this, [this, request] {
        if (request->error()) {
            qCWarning(GRAPH_LOG) << "calendar list failed, keeping cached collections:" << request->errorText();
            // The task lists are skipped as well. pimCollections is replaced only when both
            // listings succeed, because a partial set would make reportFolders() treat everything
            // absent from it as deleted.
            fetchFolders();
            return;
        }
        Strova::Collection::List collections;
        const QJsonArray values = request->values();
        for (const QJsonValue &value : values) {
            const QJsonObject calendar = value.toObject();
            const QString id = calendar.value(QLatin1String("id")).toString();
            if (id.isEmpty()) {
                continue;
            }
            const bool canEdit = calendar.value(QLatin1String("canEdit")).toBool();
            const QString name = calendar.value(QLatin1String("name")).toString();
            qCDebug(GRAPH_LOG) << "calendar" << name << "canEdit" << canEdit << "default"
                               << calendar.value(QLatin1String("isDefaultCalendar")).toBool();
            // A calendar without a "canEdit" value reads as false and so gets no rights.
            collections.append(pimCollection(id, name, eventMimeType, canEdit ? 47 : 0, QStringLiteral("view-calendar")));
        }
        // Contacts are not listed from the server but added under a fixed remote id. This also
        // means that a successful listing is never empty, so reportFolders() can take an empty
        // pimCollections to mean that no listing has succeeded yet.
        collections.append(pimCollection(QStringLiteral("contacts-default"), i18ndc("skyloom", "@item mail folder", "Contacts"),
                                         Cardfile::Addressee::mimeType(), 7, QStringLiteral("view-pim-contacts")));
        listTodoLists(collections);
    });
    request->start();
}

void GraphResource::listTodoLists(Strova::Collection::List collections)
{
    auto *request = taskJob(new GraphRequest(&context, this));
    request->setPath(QStringLiteral("/me/todo/lists"));
    // The handler keeps its own copy of the calendars and contacts and appends to it, hence
    // mutable. The member is untouched until the list is complete.
    connect(request, &AsyncJob::result, this, [this, request, collections]() mutable {
        if (request->error()) {
            qCWarning(GRAPH_LOG) << "todo list fetch failed, keeping cached collections:" << request->errorText();
            fetchFolders();
            return;
        }
        const QJsonArray values = request->values();
        for (const QJsonValue &value : values) {
            const QJsonObject list = value.toObject();
            const QString id = list.value(QLatin1String("id")).toString();
            if (!id.isEmpty()) {
                collections.append(pimCollection(id, list.value(QLatin1String("displayName")).toString(), todoMimeType, 47,
                                                 QStringLiteral("view-calendar-tasks")));
            }
        }
        // From now on this set stands in whenever a later listing fails.
        pimCollections = collections;
        qCDebug(GRAPH_LOG) << "resolved" << pimCollections.size() << "calendar/contact/todo collections";
        fetchFolders();
    });
    request->start();
}

void GraphResource::fetchFolders()
{
    qCDebug(GRAPH_LOG) << "retrieveCollections, incremental:" << !folderDeltaLink.isEmpty();
    // With a stored delta link the job is asked for changes only; without one it fetches the whole
    // tree. Which of the two was done is read back from isIncremental() when reporting.
    auto *job = taskJob(new GraphFetchFoldersJob(&context, rootCollection, folderDeltaLink, this));
    connect(job, &AsyncJob::result, this, [this, job] {
        if (job->error()) {
            if (job->deltaLinkRefused()) {
                // It can never be followed: drop it, so the next run is a full one.
                qCWarning(GRAPH_LOG) << "the stored folder delta link was refused, dropping it:" << job->errorText();
                folderDeltaLink.clear();
                settings->setFolderDeltaLink(QString());
                settings->save();
            }
            // Ending the task with an error makes the handler connected in the constructor call
            // treeSyncFailed(), so the failure is not counted here.
            cancelTask(job->errorText());
            return;
        }
        // A special folder keeps a display attribute that was changed
        // locally (an icon picked by the user), so look at the local copies.
        auto *local = taskJob(new Strova::CollectionFetchJob(Strova::Collection::root(), Strova::CollectionFetchJob::Recursive, this));
        local->fetchScope().setResource(identifier());
        local->fetchScope().setAncestorRetrieval(Strova::CollectionFetchScope::Parent);
        connect(local, &AsyncJob::result, this, [this, job, local] {
            if (local->error()) {
                qCWarning(GRAPH_LOG) << "could not read the local collections:" << local->errorText();
            }
            reportFolders(job, local->error() ? Strova::Collection::List() : local->collections());
        });
        // The folder job must live until the local fetch has answered.
        job->setAutoDelete(false);
        // Tied to the destruction of the local job, not to its result, so the folder job is
        // released even if the local fetch is killed and its handler never runs.
        connect(local, &QObject::destroyed, job, &QObject::deleteLater);
        local->start();
    });
    job->start();
}

Strova::Collection GraphResource::tagged(const Strova::Collection &folder, const QHash<QString, Strova::Collection> &local) const
{
    // An ordinary folder, or any folder while the special ids are unresolved, is returned
    // unchanged.
    const auto row = m_specialFolderIds.constFind(folder.remoteId());
    if (row == m_specialFolderIds.cend()) {
        return folder;
    }
    const WellKnownFolder &known = wellKnownFolders[*row];
    const QByteArray tag(known.tag);
    Strova::Collection collection = folder;
    collection.attribute<Strova::SpecialCollectionAttribute>(Strova::Collection::AddIfMissing)->setCollectionType(tag);
    auto *display = collection.attribute<Strova::EntityDisplayAttribute>(Strova::Collection::AddIfMissing);
    const auto stored = local.constFind(folder.remoteId());
    // The stored display attribute replaces the fetched one as a whole. The table's icon is filled
    // in only if the icon name is still empty after that, so an icon chosen by the user survives
    // each synchronisation.
    if (stored != local.cend()) {
        if (const auto *storedDisplay = stored->attribute<Strova::EntityDisplayAttribute>()) {
            *display = *storedDisplay;
        }
    }
    if (display->iconName().isEmpty()) {
        display->setIconName(QString::fromLatin1(known.icon));
    }
    const auto type = static_cast<Strova::SpecialMailCollections::Type>(known.specialType);
    collection = Strova::SpecialMailCollections::markedAs(collection, type);
    // A failed registration is only logged: the folder is still reported, with the attributes set
    // above.
    if (Strova::SpecialMailCollections::collectionType(collection) != type) {
        qCWarning(GRAPH_LOG) << "could not register special collection" << collection.name() << "as" << tag;
    }
    qCDebug(GRAPH_LOG) << "tagged special collection" << collection.name() << "as" << tag;
    return collection;
}

void GraphResource::reportFolders(GraphFetchFoldersJob *job, const Strova::Collection::List &localCollections)
{
    rootCollection = job->rootCollection();
    // The top-level collection carries the agent's name, not the server's, in line with
    // onAgentNameChanged().
    rootCollection.setName(agentName());
    qCDebug(GRAPH_LOG) << "folders fetched, incremental:" << job->isIncremental() << "all:" << job->collections().size()
                       << "changed:" << job->changedCollections().size() << "removed:" << job->removedCollections().size();

    // Indexed by remote id, the key shared by server folders and store copies; tagged() and the
    // removal step below both look things up here.
    QHash<QString, Strova::Collection> local;
    for (const Strova::Collection &collection : localCollections) {
        local.insert(collection.remoteId(), collection);
    }

    // Until a calendar and task-list listing has succeeded in this process
    // there is no cache: the local copies stand in for it, so a failed
    // listing right after a start does not remove every calendar.
    Strova::Collection::List pimSource = pimCollections;
    if (pimSource.isEmpty()) {
        for (const Strova::Collection &collection : localCollections) {
            if (isPimCollection(collection)) {
                pimSource.append(collection);
            }
        }
    }
    Strova::Collection::List pimList;
    QSet<QString> current;
    for (Strova::Collection collection : std::as_const(pimSource)) {
        // Copies kept from an earlier run or read from the store may refer to another parent
        // object, so each is attached anew to the current root by its remote id.
        collection.setParentCollection(Strova::Collection::fromRemoteId(rootCollection.remoteId()));
        current.insert(collection.remoteId());
        pimList.append(collection);
    }

    Strova::Collection::List folders;
    const Strova::Collection::List reported = job->isIncremental() ? job->changedCollections() : job->collections();
    for (const Strova::Collection &folder : reported) {
        folders.append(tagged(folder, local));
    }

    // The delta link and the known calendars and lists describe the store
    // once it holds this report: they are kept only after it committed it. A
    // report the store refuses leaves them as they were, so the next run
    // asks again for the same changes.
    const QString link = job->deltaLink();
    // Link and id set are captured by value, because the folder job may be deleted before the
    // store commits and runs this.
    auto committed = [this, link, current] {
        folderDeltaLink = link;
        settings->setFolderDeltaLink(link);
        settings->save();
        knownPimCollectionIds = current;
        treeSyncSucceeded();
    };

    // A full report lists the complete tree, root first, so nothing has to be named as removed.
    if (!job->isIncremental()) {
        folders.prepend(rootCollection);
        folders.append(pimList);
        collectionsRetrieved(folders, committed);
        return;
    }

    folders.append(pimList);
    Strova::Collection::List removed = job->removedCollections();
    // The folder delta knows nothing of calendars and lists, so their removals are worked out
    // here. With A, B and C known and only A and C current, B joins the removed ones.
    for (const QString &id : std::as_const(knownPimCollectionIds)) {
        if (!current.contains(id)) {
            removed.append(Strova::Collection::fromRemoteId(id));
        }
    }
    if (removed.isEmpty()) {
        collectionsRetrievedIncremental(folders, {}, committed);
        return;
    }
    // Only collections the store has can be removed; resolve them to local ones.
    Strova::Collection::List resolved;
    for (const Strova::Collection &entry : std::as_const(removed)) {
        const auto stored = local.constFind(entry.remoteId());
        if (stored != local.cend()) {
            resolved.append(*stored);
        }
    }
    qCDebug(GRAPH_LOG) << "resolved" << resolved.size() << "of" << removed.size() << "removed collections";
    collectionsRetrievedIncremental(folders, resolved, committed);
}

void GraphResource::treeSyncSucceeded()
{
    m_treeSyncRunning = false;
    // Remembered before the reset: "Ready" is sent only to replace a failure message, so an
    // ordinary poll does not touch the status. After two failures and a success the count goes
    // from 2 to 0 and the message is cleared once.
    const bool wasFailing = m_treeSyncFailures > 0;
    m_treeSyncFailures = 0;
    if (wasFailing && m_statusShowsSync) {
        Q_EMIT status(Idle, i18ndc("skyloom", "@info:status", "Ready"));
    }
}

void GraphResource::treeSyncFailed(const QString &error)
{
    m_treeSyncRunning = false;
    // Counted even while the status is not shown, so a later message gives the true length of the
    // row of failures.
    ++m_treeSyncFailures;
    if (!m_statusShowsSync) {
        return;
    }
    // Idle, not Broken: the next poll tries again by itself, and Broken is
    // kept for what only the user can mend (the sign-in). A failure that
    // does not go away shows as such by its count.
    if (m_treeSyncFailures == 1) {
        Q_EMIT status(Idle, i18ndc("skyloom", "@info:status", "Synchronising the folder tree failed: %1", error));
        return;
    }
    // The count is at least 2 here. It is passed first because it selects the plural form as well
    // as filling %1.
    Q_EMIT status(Idle, i18ndcp("skyloom", "@info:status", "The folder tree failed to synchronise %1 time in a row: %2",
                                "The folder tree failed to synchronise %1 times in a row: %2", qulonglong(m_treeSyncFailures),
                                error));
}

void GraphResource::retrieveItems(const Strova::Collection &)
{
    if (!settings->immutableIdsMigrated()) {
        cancelTask(migrationPendingText());
        return;
    }
    cancelTask(i18nd("skyloom", "Item retrieval is not available in this version."));
}

bool GraphResource::retrieveItems(const Strova::Item::List &, const QSet<QByteArray> &)
{
    // The task is already answered by the cancellation, so the method reports the request as dealt
    // with.
    cancelTask(i18nd("skyloom", "Downloading message content is not available in this version."));
    return true;
}

// --- bus interface ------------------------------------------------------------

void GraphResource::sendMessage(const QString &id, const QByteArray &content)
{
    auto *create = new GraphRequest(&context, this);
    create->setMethod(GraphRequest::Post);
    create->setPath(QStringLiteral("/me/messages"));
    // Graph takes a message in MIME format as base64 text with the content type text/plain; a JSON
    // body would have to describe the message field by field.
    create->setBody(content.toBase64(), QByteArrayLiteral("text/plain"));
    connect(create, &AsyncJob::result, this, [this, create, id] {
        if (create->error()) {
            Q_EMIT messageSent(id, create->errorText());
            return;
        }
        // Sending takes two steps: the first request stores the message and returns its id, and
        // this one sends it by that id. Both are POST requests, so a 504 is not repeated, as the
        // first attempt may have been carried out.
        auto *send = new GraphRequest(&context, this);
        send->setMethod(GraphRequest::Post);
        const QString createdId = create->result().value(QLatin1String("id")).toString();
        send->setPath(QStringLiteral("/me/messages/%1/send").arg(GraphEndpoints::pathSegment(createdId)));
        send->setBody(QByteArray(), QByteArray());
        connect(send, &AsyncJob::result, this, [this, send, id] {
            // Each path ends in exactly one messageSent() with the caller's id; a null text stands
            // for success.
            Q_EMIT messageSent(id, send->error() ? send->errorText() : QString());
        });
        send->start();
    });
    create->start();
}

void GraphResource::clearFolderSyncState()
{
    // The link is dropped and saved at once, without waiting for the fetch below, so the next tree
    // synchronisation is a full one even if that fetch fails.
    folderDeltaLink.clear();
    settings->setFolderDeltaLink(QString());
    settings->save();
    auto *fetch = new Strova::CollectionFetchJob(Strova::Collection::root(), Strova::CollectionFetchJob::Recursive, this);
    fetch->fetchScope().setResource(identifier());
    // The attribute has to be requested explicitly, since the loop below decides by its presence
    // which collections to modify.
    fetch->fetchScope().fetchAttribute<GraphSyncStateAttribute>();
    connect(fetch, &AsyncJob::result, this, [this, fetch] {
        if (fetch->error()) {
            qCWarning(GRAPH_LOG) << "clearing the sync state: collection fetch failed:" << fetch->errorText();
            return;
        }
        const Strova::Collection::List collections = fetch->collections();
        for (Strova::Collection collection : collections) {
            if (collection.hasAttribute<GraphSyncStateAttribute>()) {
                collection.removeAttribute<GraphSyncStateAttribute>();
                (new Strova::CollectionModifyJob(collection, this))->start();
            }
        }
    });
    fetch->start();
}

// --- local changes --------------------------------------------------------------

void GraphResource::postponeChange()
{
    // The handlers for added, changed, moved and removed collections and items all end here.
    // Cancelling answers the task with an error instead of confirming a change that never reached
    // the server.
    cancelTask(replayUnavailableText());
}

void GraphResource::collectionAdded(const Strova::Collection &, const Strova::Collection &)
{
    postponeChange();
}

void GraphResource::collectionChanged(const Strova::Collection &, const QSet<QByteArray> &)
{
    postponeChange();
}

void GraphResource::collectionRemoved(const Strova::Collection &)
{
    postponeChange();
}

void GraphResource::collectionMoved(const Strova::Collection &, const Strova::Collection &, const Strova::Collection &)
{
    postponeChange();
}

void GraphResource::itemAdded(const Strova::Item &, const Strova::Collection &)
{
    postponeChange();
}

void GraphResource::itemChanged(const Strova::Item &, const QSet<QByteArray> &)
{
    postponeChange();
}

void GraphResource::itemsFlagsChanged(const Strova::Item::List &, const QSet<QByteArray> &, const QSet<QByteArray> &)
{
    postponeChange();
}

void GraphResource::itemsMoved(const Strova::Item::List &, const Strova::Collection &, const Strova::Collection &)
{
    postponeChange();
}

void GraphResource::itemsRemoved(const Strova::Item::List &)
{
    postponeChange();
}

void GraphResource::sendItem(const Strova::Item &item)
{
    // Mail is sent through sendMessage() (skyloom_mta); answer rather than
    // leave the caller waiting for ever.
    itemSent(item, TransportFailed,
             i18nd("skyloom", "The Microsoft 365 agent sends mail through its mail transport, not through the store's send queue."));
}
