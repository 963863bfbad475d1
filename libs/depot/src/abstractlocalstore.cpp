#include "abstractlocalstore.h"
#include "abstractlocalstore_p.h"

#include "depotlogging.h"
#include "filestorecollectioncreatejob.h"
#include "filestorecollectiondeletejob.h"
#include "filestorecollectionfetchjob.h"
#include "filestorecollectionmodifyjob.h"
#include "filestorecollectionmovejob.h"
#include "filestoreitemcreatejob.h"
#include "filestoreitemdeletejob.h"
#include "filestoreitemfetchjob.h"
#include "filestoreitemmodifyjob.h"
#include "filestoreitemmovejob.h"
#include "filestorestorecompactjob.h"

#include <i18n.h>

#include <QDebug>
#include <QDir>
#include <QPointer>

using namespace Strova::FileStore;

namespace
{

using Right = Strova::Collection::Right;
constexpr Right ChangeItems = Strova::Collection::CanChangeItem;
constexpr Right CreateItems = Strova::Collection::CanCreateItem;
constexpr Right DeleteItems = Strova::Collection::CanDeleteItem;
constexpr Right ChangeCollection = Strova::Collection::CanChangeCollection;
constexpr Right CreateChildCollections = Strova::Collection::CanCreateCollection;
constexpr Right DeleteCollection = Strova::Collection::CanDeleteCollection;

bool hasRight(const Strova::Collection &collection, Right right)
{
    return collection.rights().testFlag(right);
}

QString folderNameEmpty()
{
    return i18ndc("depot", "@info:status", "Given folder name is empty");
}

QString itemIdentifierEmpty()
{
    return i18ndc("depot", "@info:status", "Given item identifier is empty");
}

/** A collection as the storage service's debug output prints it. */
QString describe(const Strova::Collection &collection)
{
    QString text;
    QDebug(&text).nospace() << collection;
    return text;
}

QString describe(const Strova::Item &item, bool withParent = true)
{
    QString text = QLatin1String("Item(remoteId=") + item.remoteId() + QLatin1String(", mimeType=") + item.mimeType();
    if (withParent) {
        text += QLatin1String(", parentCollection=") + item.parentCollection().remoteId();
    }
    return text + QLatin1Char(')');
}

} // namespace

AbstractLocalStorePrivate::AbstractLocalStorePrivate(AbstractLocalStore *store)
    : q(store)
    , session(new FiFoQueueJobSession(store))
    , topLevelFetcher(session)
    , collectionsNotifier(session)
    , itemsNotifier(session)
{
}

void AbstractLocalStorePrivate::processJobs(const QList<Job *> &jobs)
{
    const QPointer<AbstractLocalStore> guard(q);
    // A store that turns a local event loop inside executeJob(), waiting for
    // a job of its own for instance, gets that job executed in between; the
    // job it was working on is current again afterwards.
    const QPointer<Job> outerJob(currentJob);
    for (Job *job : jobs) {
        const QPointer<Job> alive(job);
        currentJob = job;
        if (job->error() == 0 && !job->accept(&topLevelFetcher)) {
            q->executeJob(job);
        }
        if (!guard) {
            return; // the store's work destroyed the store
        }
        currentJob = outerJob;
        if (!alive) {
            continue; // destroyed during the work: nothing left to report
        }
        if (job->isFinished()) {
            // Killed during the work: it reported then, or quietly not at all.
            session->dropJob(job);
            continue;
        }
        // The job reports now, right after executeJob() returned.
        session->finishJob(job);
        if (!guard) {
            return; // a result handler destroyed the store
        }
    }
}

void AbstractLocalStorePrivate::rejectJob(Job *job, int code, const QString &message, const QString &subjects) const
{
    qCCritical(FILESTORE_LOG).noquote() << message;
    if (!subjects.isEmpty()) {
        qCCritical(FILESTORE_LOG).noquote() << subjects;
    }
    session->failJob(job, code, message);
}

bool AbstractLocalStorePrivate::checkLocation(Job *job, const std::function<QString()> &subjects) const
{
    if (!topLevelCollection.remoteId().isEmpty()) {
        return true;
    }
    rejectJob(job, Job::StoreNotConfiguredError, i18ndc("depot", "@info:status", "Configured storage location is empty"), subjects ? subjects() : QString());
    return false;
}

Job *AbstractLocalStorePrivate::answerableJob(const char *operation) const
{
    if (!currentJob) {
        qCWarning(FILESTORE_LOG).nospace().noquote() << operation << " called while no job is being executed; ignored";
        return nullptr;
    }
    if (currentJob->isFinished()) {
        // Killed during the work: an answer now would come after its result.
        qCWarning(FILESTORE_LOG).nospace().noquote() << operation << " called for a job that has already ended; ignored";
        return nullptr;
    }
    return currentJob;
}

void AbstractLocalStorePrivate::applyHook(Job *job, int errorCode, const QString &errorText) const
{
    if (errorCode != 0) {
        session->failJob(job, errorCode, errorText);
    }
}

AbstractLocalStore::AbstractLocalStore()
    : QObject()
    , d(std::make_unique<AbstractLocalStorePrivate>(this))
{
    connect(d->session, &AbstractJobSession::jobsReady, this, [this](const QList<Job *> &jobs) {
        d->processJobs(jobs);
    });
}

AbstractLocalStore::~AbstractLocalStore()
{
    // The session cancels the jobs still queued; their result handlers run
    // while the store's own record is still there.
    delete d->session;
}

void AbstractLocalStore::setPath(const QString &path)
{
    if (path.isEmpty()) {
        // No location at all, rather than the current directory: every
        // request then fails with StoreNotConfiguredError.
        if (d->fileInfo.filePath().isEmpty() && d->topLevelCollection.remoteId().isEmpty()) {
            return;
        }
        d->fileInfo = QFileInfo();
        setTopLevelCollection(Strova::Collection());
        return;
    }

    QFileInfo fileInfo(path);
    if (fileInfo.fileName().isEmpty()) {
        // The path ends with a separator.
        fileInfo = QFileInfo(fileInfo.path());
    }
    fileInfo.makeAbsolute();
    // "." and ".." segments and doubled separators name the same place as
    // the plain path, and must not give the store another identity (or a
    // top-level collection called ".").
    fileInfo = QFileInfo(QDir::cleanPath(fileInfo.absoluteFilePath()));
    if (!d->fileInfo.filePath().isEmpty() && fileInfo.absoluteFilePath() == d->fileInfo.absoluteFilePath()) {
        return;
    }
    d->fileInfo = fileInfo;

    Strova::Collection collection;
    collection.setRemoteId(fileInfo.absoluteFilePath());
    collection.setName(fileInfo.fileName());
    setTopLevelCollection(collection);
}

QString AbstractLocalStore::path() const
{
    if (d->fileInfo.filePath().isEmpty()) {
        return QString();
    }
    return d->fileInfo.absoluteFilePath();
}

Strova::Collection AbstractLocalStore::topLevelCollection() const
{
    return d->topLevelCollection;
}

void AbstractLocalStore::setTopLevelCollection(const Strova::Collection &collection)
{
    d->topLevelCollection = collection;
    d->topLevelFetcher.setTopLevelCollection(collection);
}

// Each operation below runs its checks as one if/else chain: the first check
// that fails rejects the job and the others are skipped. The check hook runs
// afterwards in every case and may replace the outcome.

CollectionCreateJob *AbstractLocalStore::createCollection(const Strova::Collection &collection, const Strova::Collection &targetParent)
{
    auto *job = new CollectionCreateJob(collection, targetParent, d->session);
    const auto subjects = [&] {
        return QLatin1String("Collection=") + describe(collection) + QLatin1String(", TargetParent=") + describe(targetParent);
    };
    if (!d->checkLocation(job, subjects)) {
    } else if (targetParent.remoteId().isEmpty()) {
        d->rejectJob(job, Job::JobRejectedError, folderNameEmpty(), subjects());
    } else if (!hasRight(targetParent, CreateChildCollections)) {
        d->rejectJob(job,
                     Job::JobRejectedError,
                     i18ndc("depot", "@info:status", "Access control prohibits folder creation in folder %1", targetParent.name()),
                     subjects());
    }

    return d->withHook(job, &AbstractLocalStore::checkCollectionCreate);
}

CollectionFetchJob *AbstractLocalStore::fetchCollections(const Strova::Collection &collection, CollectionFetchJob::Type type) const
{
    auto *job = new CollectionFetchJob(collection, type, d->session);
    const auto subjects = [&] {
        return QLatin1String("Collection=") + describe(collection) + QLatin1String(", FetchType=") + QString::number(int(type));
    };
    if (!d->checkLocation(job, subjects)) {
    } else if (collection.remoteId().isEmpty()) {
        d->rejectJob(job, Job::JobRejectedError, folderNameEmpty(), subjects());
    }

    return d->withHook(job, &AbstractLocalStore::checkCollectionFetch);
}

CollectionDeleteJob *AbstractLocalStore::deleteCollection(const Strova::Collection &collection)
{
    auto *job = new CollectionDeleteJob(collection, d->session);
    const auto subjects = [&] {
        return QLatin1String("Collection=") + describe(collection);
    };
    if (!d->checkLocation(job, subjects)) {
    } else if (collection.remoteId().isEmpty() || collection.parentCollection().remoteId().isEmpty()) {
        d->rejectJob(job, Job::JobRejectedError, folderNameEmpty(), subjects());
    } else if (!hasRight(collection, DeleteCollection)) {
        d->rejectJob(job,
                     Job::JobRejectedError,
                     i18ndc("depot", "@info:status", "Access control prohibits folder deletion in folder %1", collection.name()),
                     subjects());
    }

    return d->withHook(job, &AbstractLocalStore::checkCollectionDelete);
}

CollectionModifyJob *AbstractLocalStore::modifyCollection(const Strova::Collection &collection)
{
    auto *job = new CollectionModifyJob(collection, d->session);
    const auto subjects = [&] {
        return QLatin1String("Collection=") + describe(collection);
    };
    if (!d->checkLocation(job, subjects)) {
    } else if (collection.remoteId().isEmpty()) {
        d->rejectJob(job, Job::JobRejectedError, folderNameEmpty(), subjects());
    } else if (!hasRight(collection, ChangeCollection)) {
        d->rejectJob(job,
                     Job::JobRejectedError,
                     i18ndc("depot", "@info:status", "Access control prohibits folder modification in folder %1", collection.name()),
                     subjects());
    }

    return d->withHook(job, &AbstractLocalStore::checkCollectionModify);
}

CollectionMoveJob *AbstractLocalStore::moveCollection(const Strova::Collection &collection, const Strova::Collection &targetParent)
{
    auto *job = new CollectionMoveJob(collection, targetParent, d->session);
    const auto subjects = [&] {
        return QLatin1String("Collection=") + describe(collection) + QLatin1String(", TargetParent=") + describe(targetParent);
    };
    if (!d->checkLocation(job, subjects)) {
    } else if (collection.remoteId().isEmpty() || collection.parentCollection().remoteId().isEmpty() || targetParent.remoteId().isEmpty()) {
        d->rejectJob(job, Job::JobRejectedError, folderNameEmpty(), subjects());
    } else if (!hasRight(targetParent, CreateChildCollections)) {
        d->rejectJob(job,
                     Job::JobRejectedError,
                     i18ndc("depot", "@info:status", "Access control prohibits folder creation in folder %1", targetParent.name()),
                     subjects());
    }

    return d->withHook(job, &AbstractLocalStore::checkCollectionMove);
}

ItemFetchJob *AbstractLocalStore::fetchItems(const Strova::Collection &collection) const
{
    auto *job = new ItemFetchJob(collection, d->session);
    const auto subjects = [&] {
        return QLatin1String("Collection=") + describe(collection);
    };
    if (!d->checkLocation(job, subjects)) {
    } else if (collection.remoteId().isEmpty()) {
        d->rejectJob(job, Job::JobRejectedError, folderNameEmpty(), subjects());
    }

    return d->withHook(job, &AbstractLocalStore::checkItemFetch);
}

ItemFetchJob *AbstractLocalStore::fetchItems(const Strova::Item::List &items) const
{
    auto *job = new ItemFetchJob(items, d->session);
    // Only a request for exactly one item is checked; other lists are the
    // store's own business, even without a location.
    if (items.count() == 1) {
        const Strova::Item &item = items.first();
        const auto subjects = [&] {
            return describe(item);
        };
        if (!d->checkLocation(job, subjects)) {
        } else if (item.remoteId().isEmpty()) {
            d->rejectJob(job, Job::JobRejectedError, itemIdentifierEmpty(), subjects());
        }
    }

    return d->withHook(job, &AbstractLocalStore::checkItemFetch);
}

ItemFetchJob *AbstractLocalStore::fetchItem(const Strova::Item &item) const
{
    return fetchItems(Strova::Item::List{item});
}

ItemCreateJob *AbstractLocalStore::createItem(const Strova::Item &item, const Strova::Collection &collection)
{
    auto *job = new ItemCreateJob(item, collection, d->session);
    const auto subjects = [&] {
        return describe(item, false) + QLatin1String(", Collection=") + describe(collection);
    };
    if (!d->checkLocation(job, subjects)) {
    } else if (collection.remoteId().isEmpty()) {
        d->rejectJob(job, Job::JobRejectedError, folderNameEmpty(), subjects());
    } else if (!hasRight(collection, CreateItems)) {
        d->rejectJob(job,
                     Job::JobRejectedError,
                     i18ndc("depot", "@info:status", "Access control prohibits item creation in folder %1", collection.name()),
                     subjects());
    }

    return d->withHook(job, &AbstractLocalStore::checkItemCreate);
}

ItemModifyJob *AbstractLocalStore::modifyItem(const Strova::Item &item)
{
    auto *job = new ItemModifyJob(item, d->session);
    const auto subjects = [&] {
        return describe(item);
    };
    if (!d->checkLocation(job, subjects)) {
    } else if (item.remoteId().isEmpty()) {
        d->rejectJob(job, Job::JobRejectedError, itemIdentifierEmpty(), subjects());
    } else if (!hasRight(item.parentCollection(), ChangeItems)) {
        d->rejectJob(job,
                     Job::JobRejectedError,
                     i18ndc("depot", "@info:status", "Access control prohibits item modification in folder %1", item.parentCollection().name()),
                     subjects());
    }

    return d->withHook(job, &AbstractLocalStore::checkItemModify);
}

ItemDeleteJob *AbstractLocalStore::deleteItem(const Strova::Item &item)
{
    auto *job = new ItemDeleteJob(item, d->session);
    const auto subjects = [&] {
        return describe(item);
    };
    if (!d->checkLocation(job, subjects)) {
    } else if (item.remoteId().isEmpty()) {
        d->rejectJob(job, Job::JobRejectedError, itemIdentifierEmpty(), subjects());
    } else if (!hasRight(item.parentCollection(), DeleteItems)) {
        d->rejectJob(job,
                     Job::JobRejectedError,
                     i18ndc("depot", "@info:status", "Access control prohibits item deletion in folder %1", item.parentCollection().name()),
                     subjects());
    }

    return d->withHook(job, &AbstractLocalStore::checkItemDelete);
}

ItemMoveJob *AbstractLocalStore::moveItem(const Strova::Item &item, const Strova::Collection &targetParent)
{
    auto *job = new ItemMoveJob(item, targetParent, d->session);
    const auto subjects = [&] {
        return describe(item) + QLatin1String(", TargetParent=") + describe(targetParent);
    };
    if (!d->checkLocation(job, subjects)) {
    } else if (item.parentCollection().remoteId().isEmpty() || targetParent.remoteId().isEmpty()) {
        d->rejectJob(job, Job::JobRejectedError, folderNameEmpty(), subjects());
    } else if (!hasRight(targetParent, CreateItems)) {
        d->rejectJob(job,
                     Job::JobRejectedError,
                     i18ndc("depot", "@info:status", "Access control prohibits item creation in folder %1", targetParent.name()),
                     subjects());
    } else if (!hasRight(item.parentCollection(), DeleteItems)) {
        d->rejectJob(job,
                     Job::JobRejectedError,
                     i18ndc("depot", "@info:status", "Access control prohibits item deletion in folder %1", item.parentCollection().name()),
                     subjects());
    } else if (item.remoteId().isEmpty()) {
        d->rejectJob(job, Job::JobRejectedError, itemIdentifierEmpty(), subjects());
    }

    return d->withHook(job, &AbstractLocalStore::checkItemMove);
}

StoreCompactJob *AbstractLocalStore::compactStore()
{
    auto *job = new StoreCompactJob(d->session);
    d->checkLocation(job, {});

    return d->withHook(job, &AbstractLocalStore::checkStoreCompact);
}

void AbstractLocalStore::checkCollectionCreate(CollectionCreateJob *, int &, QString &) const
{
}

void AbstractLocalStore::checkCollectionDelete(CollectionDeleteJob *, int &, QString &) const
{
}

void AbstractLocalStore::checkCollectionFetch(CollectionFetchJob *, int &, QString &) const
{
}

void AbstractLocalStore::checkCollectionModify(CollectionModifyJob *, int &, QString &) const
{
}

void AbstractLocalStore::checkCollectionMove(CollectionMoveJob *, int &, QString &) const
{
}

void AbstractLocalStore::checkItemCreate(ItemCreateJob *, int &, QString &) const
{
}

void AbstractLocalStore::checkItemDelete(ItemDeleteJob *, int &, QString &) const
{
}

void AbstractLocalStore::checkItemFetch(ItemFetchJob *, int &, QString &) const
{
}

void AbstractLocalStore::checkItemModify(ItemModifyJob *, int &, QString &) const
{
}

void AbstractLocalStore::checkItemMove(ItemMoveJob *, int &, QString &) const
{
}

void AbstractLocalStore::checkStoreCompact(StoreCompactJob *, int &, QString &) const
{
}

Job *AbstractLocalStore::currentJob() const
{
    return d->currentJob;
}

void AbstractLocalStore::notifyError(int errorCode, const QString &errorText) const
{
    if (Job *job = d->answerableJob("notifyError")) {
        d->session->failJob(job, errorCode, errorText);
    }
}

void AbstractLocalStore::notifyCollectionsProcessed(const Strova::Collection::List &collections) const
{
    if (Job *job = d->answerableJob("notifyCollectionsProcessed")) {
        d->collectionsNotifier.setCollections(collections);
        job->accept(&d->collectionsNotifier);
    }
}

void AbstractLocalStore::notifyItemsProcessed(const Strova::Item::List &items) const
{
    if (Job *job = d->answerableJob("notifyItemsProcessed")) {
        d->itemsNotifier.setItems(items);
        job->accept(&d->itemsNotifier);
        d->itemsNotifier.clearItems();
    }
}

StoreInterface::~StoreInterface() = default;
