/*
 * Keeps folders and items in memory, keyed by remote identifier, and answers jobs from there.
 * executeJob records each job, then calls onExecute if one is set, or else work, which sends a
 * Worker through the job's accept. The Worker overload for that class reads or changes the stored
 * entries and answers through one of the notify calls. The check overrides share one lookup by
 * class name, so filling rejectInHook refuses a whole job class. addCollection and addItem store
 * entries directly, without a job.
 */
#include "memorystore.h"

#include <entitycompactchangeattribute.h>
#include <filestorecollectioncreatejob.h>
#include <filestorecollectiondeletejob.h>
#include <filestorecollectionfetchjob.h>
#include <filestorecollectionmodifyjob.h>
#include <filestorecollectionmovejob.h>
#include <filestoreitemcreatejob.h>
#include <filestoreitemdeletejob.h>
#include <filestoreitemfetchjob.h>
#include <filestoreitemmodifyjob.h>
#include <filestoreitemmovejob.h>
#include <filestorestorecompactjob.h>

using namespace Strova::FileStore;

namespace
{

/** Does the store's work for each job class. */
class Worker : public Job::Visitor
{
public:
    explicit Worker(MemoryStore *store)
        : s(store)
    {
    }

    // Fallback for a job that is of none of the classes below: nothing is changed and no answer is
    // given.
    bool visit(Job *) override
    {
        return false;
    }

    bool visit(CollectionCreateJob *job) override
    {
        Strova::Collection created = job->collection();
        // The identifier is the parent's plus a slash and the name: "inbox" under "/top" becomes
        // "/top/inbox". The recursive fetch depends on this form.
        created.setRemoteId(job->targetParent().remoteId() + QLatin1Char('/') + created.name());
        created.setParentCollection(job->targetParent());
        created.setRights(Strova::Collection::AllRights);
        // An entry that already has this identifier is replaced.
        s->collections.insert(created.remoteId(), created);
        s->notifyCollectionsProcessed({created});
        return true;
    }

    bool visit(CollectionDeleteJob *job) override
    {
        const QString rid = job->collection().remoteId();
        // remove tells whether there was an entry, so an unknown folder ends in an error and not
        // in a normal answer. The visit still returns true, because the job has been answered.
        if (!s->collections.remove(rid)) {
            s->notifyError(Job::UserDefinedError + 10, QStringLiteral("No folder %1").arg(rid));
            return true;
        }
        s->notifyCollectionsProcessed({job->collection()});
        return true;
    }

    bool visit(CollectionFetchJob *job) override
    {
        Strova::Collection::List result;
        const QString rid = job->collection().remoteId();
        // Base asks for the folder itself. An unknown identifier gives an empty list, not an
        // error.
        if (job->type() == CollectionFetchJob::Base) {
            if (s->collections.contains(rid)) {
                result << s->collections.value(rid);
            }
        } else {
            for (const auto &c : std::as_const(s->collections)) {
                const bool child = c.parentCollection().remoteId() == rid;
                // The slash keeps siblings with a common prefix apart: for "/top/a", the folder
                // "/top/a/b" is below but "/top/ab" is not. The folder itself does not match
                // either.
                const bool below = c.remoteId().startsWith(rid + QLatin1Char('/'));
                // FirstLevel goes by the stored parent, Recursive by the identifier's prefix,
                // which covers direct children as well as deeper folders.
                if ((job->type() == CollectionFetchJob::FirstLevel && child) || (job->type() == CollectionFetchJob::Recursive && below)) {
                    result << c;
                }
            }
        }
        s->notifyCollectionsProcessed(result);
        return true;
    }

    bool visit(CollectionModifyJob *job) override
    {
        // Stored under the identifier the job carries, so a folder not known before is added
        // without an error.
        s->collections.insert(job->collection().remoteId(), job->collection());
        s->notifyCollectionsProcessed({job->collection()});
        return true;
    }

    bool visit(CollectionMoveJob *job) override
    {
        Strova::Collection moved = job->collection();
        // The old entry goes first, while moved still has its old identifier. When the parent
        // stays the same, the old and new keys can be equal, and removing after the insert would
        // lose the folder.
        s->collections.remove(moved.remoteId());
        moved.setRemoteId(job->targetParent().remoteId() + QLatin1Char('/') + moved.name());
        moved.setParentCollection(job->targetParent());
        s->collections.insert(moved.remoteId(), moved);
        s->notifyCollectionsProcessed({moved});
        return true;
    }

    bool visit(ItemCreateJob *job) override
    {
        Strova::Item created = job->item();
        created.setRemoteId(QStringLiteral("item-%1").arg(s->items.size() + 1));
        created.setParentCollection(job->collection());
        s->items.insert(created.remoteId(), created);
        s->notifyItemsProcessed({created});
        return true;
    }

    bool visit(ItemDeleteJob *job) override
    {
        // An unknown identifier changes nothing and is still answered with the requested item,
        // unlike the deletion of an unknown folder.
        s->items.remove(job->item().remoteId());
        s->notifyItemsProcessed({job->item()});
        return true;
    }

    bool visit(ItemFetchJob *job) override
    {
        Strova::Item::List result;
        // A job built for a folder gets the items whose parent has that identifier; an empty
        // identifier means that the requested list is used.
        if (!job->collection().remoteId().isEmpty()) {
            for (const auto &item : std::as_const(s->items)) {
                if (item.parentCollection().remoteId() == job->collection().remoteId()) {
                    result << item;
                }
            }
        } else {
            for (const auto &requested : job->requestedItems()) {
                // Requested items that are not stored are left out, so the answer can be shorter
                // than the request. It keeps the order of the request.
                if (s->items.contains(requested.remoteId())) {
                    result << s->items.value(requested.remoteId());
                }
            }
        }
        s->notifyItemsProcessed(result);
        return true;
    }

    bool visit(ItemModifyJob *job) override
    {
        s->items.insert(job->item().remoteId(), job->item());
        s->notifyItemsProcessed({job->item()});
        return true;
    }

    bool visit(ItemMoveJob *job) override
    {
        Strova::Item moved = job->item();
        moved.setParentCollection(job->targetParent());
        // The identifier does not change in a move, so this replaces the item's entry in place.
        s->items.insert(moved.remoteId(), moved);
        s->notifyItemsProcessed({moved});
        return true;
    }

    bool visit(StoreCompactJob *) override
    {
        // Every item gets a new remote identifier, told by the attribute.
        Strova::Item::List changed;
        // Built aside, so that the loop does not meet the entries it has just renamed.
        QMap<QString, Strova::Item> renamed;
        int n = 0;
        // Taken by value, because the copy gets an attribute while the stored items stay as they
        // are until the loop is done.
        for (auto item : std::as_const(s->items)) {
            auto *change = new EntityCompactChangeAttribute;
            change->setRemoteId(QStringLiteral("compacted-%1").arg(++n));
            item.addAttribute(change);
            // The reported item keeps its old identifier and carries the new one in the attribute.
            // An item "item-1" that comes first is reported as "item-1" with "compacted-1"
            // attached.
            changed << item;
            // The version to keep is the other way round: it has the new identifier and no
            // attribute, since the change is already applied to it.
            Strova::Item stored = item;
            stored.setRemoteId(change->remoteId());
            stored.removeAttribute(change->type());
            renamed.insert(stored.remoteId(), stored);
        }
        s->items = renamed;
        // Compaction reports folders and items separately; the empty list says that no folder
        // changed.
        s->notifyCollectionsProcessed({});
        s->notifyItemsProcessed(changed);
        return true;
    }

private:
    MemoryStore *const s;
};

} // namespace

MemoryStore::MemoryStore() = default;
MemoryStore::~MemoryStore() = default;

// Lists the class names in the order in which the jobs were executed, repeats included.
QStringList MemoryStore::executedClasses() const
{
    QStringList names;
    for (const auto &e : executed) {
        names << e.className;
    }
    return names;
}

Strova::Collection MemoryStore::addCollection(const QString &name, const Strova::Collection &parent)
{
    // A parent without a remote identifier stands for the top-level collection, whose identifier
    // becomes the prefix of the new one.
    const Strova::Collection parentCollection = parent.remoteId().isEmpty() ? topLevelCollection() : parent;
    Strova::Collection c;
    c.setName(name);
    c.setRemoteId(parentCollection.remoteId() + QLatin1Char('/') + name);
    c.setParentCollection(parentCollection);
    c.setRights(Strova::Collection::AllRights);
    collections.insert(c.remoteId(), c);
    return c;
}

// Uses the identifier as given and replaces an item already stored under it. Unlike addCollection,
// it takes the parent as it is, with no fallback to the top level.
Strova::Item MemoryStore::addItem(const QString &remoteId, const Strova::Collection &parent, const QString &mimeType)
{
    Strova::Item item(mimeType);
    item.setRemoteId(remoteId);
    item.setParentCollection(parent);
    items.insert(remoteId, item);
    return item;
}

void MemoryStore::work(Job *job)
{
    // Lives only for this call: the visit has finished when accept returns. The result of accept
    // is not used.
    Worker worker(this);
    job->accept(&worker);
}

void MemoryStore::executeJob(Job *job)
{
    // The last part of the qualified class name is kept, so "Strova::FileStore::ItemFetchJob" is
    // recorded as "ItemFetchJob". Recording comes first, so a handler in onExecute already finds
    // its own job in the list.
    executed.append({QString::fromLatin1(job->metaObject()->className()).section(QLatin1String("::"), -1), pass});
    // A handler replaces the normal work; the job is then answered only if the handler sees to it.
    if (onExecute) {
        onExecute(job);
    } else {
        work(job);
    }
}

void MemoryStore::setTopLevelCollection(const Strova::Collection &collection)
{
    // Counts calls, including those that set an equal collection again.
    ++topLevelChanges;
    Strova::Collection adjusted = collection;
    adjusted.setRights(Strova::Collection::AllRights);
    // The base version is named explicitly, as a plain call would come back to this override
    // without end.
    AbstractLocalStore::setTopLevelCollection(adjusted);
}

// Looks up the class name and copies the entry's code and text. Without an entry both outputs keep
// the values the caller passed in, so the job is not refused here.
void MemoryStore::hook(const char *className, int &errorCode, QString &errorText) const
{
    const auto it = rejectInHook.constFind(QLatin1String(className));
    if (it != rejectInHook.constEnd()) {
        errorCode = it->first;
        errorText = it->second;
    }
}

// The job itself is ignored: a refusal depends on its class alone. The key is the short class
// name, in the same form as in executedClasses().
void MemoryStore::checkCollectionCreate(CollectionCreateJob *, int &errorCode, QString &errorText) const
{
    hook("CollectionCreateJob", errorCode, errorText);
}

void MemoryStore::checkCollectionDelete(CollectionDeleteJob *, int &errorCode, QString &errorText) const
{
    hook("CollectionDeleteJob", errorCode, errorText);
}

void MemoryStore::checkCollectionFetch(CollectionFetchJob *, int &errorCode, QString &errorText) const
{
    hook("CollectionFetchJob", errorCode, errorText);
}

void MemoryStore::checkCollectionModify(CollectionModifyJob *, int &errorCode, QString &errorText) const
{
    hook("CollectionModifyJob", errorCode, errorText);
}

void MemoryStore::checkCollectionMove(CollectionMoveJob *, int &errorCode, QString &errorText) const
{
    hook("CollectionMoveJob", errorCode, errorText);
}

void MemoryStore::checkItemCreate(ItemCreateJob *, int &errorCode, QString &errorText) const
{
    hook("ItemCreateJob", errorCode, errorText);
}

void MemoryStore::checkItemDelete(ItemDeleteJob *, int &errorCode, QString &errorText) const
{
    hook("ItemDeleteJob", errorCode, errorText);
}

void MemoryStore::checkItemFetch(ItemFetchJob *, int &errorCode, QString &errorText) const
{
    hook("ItemFetchJob", errorCode, errorText);
}

void MemoryStore::checkItemModify(ItemModifyJob *, int &errorCode, QString &errorText) const
{
    hook("ItemModifyJob", errorCode, errorText);
}

void MemoryStore::checkItemMove(ItemMoveJob *, int &errorCode, QString &errorText) const
{
    hook("ItemMoveJob", errorCode, errorText);
}

// Each check passes its own class name, so refusing compaction leaves the other job classes
// unaffected.
void MemoryStore::checkStoreCompact(StoreCompactJob *, int &errorCode, QString &errorText) const
{
    hook("StoreCompactJob", errorCode, errorText);
}
