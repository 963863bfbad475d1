// A small resource for the strovactl tests: it reports a fixed collection tree
// and a few messages (those of "Sent Items" without content, delivered when
// asked for), records every local change it is offered in a log file, commits
// flag changes and new items and folders with a new remote id, and sends mail
// (a message whose subject holds "fail" is refused).
//
// Settings (group "General"):
//   ObserverLog   file that gets one line per change offered to the observer
//   Behaviour     "normal" (default), "hang" (the folder tree task is never
//                 answered), "broken" (reports the Broken status at start)
//   Greeting      echoed in the "Ready" status text when set
//   CancelFirst   "true": the first flag change offered is cancelled ("The fake
//                 server is busy."), later ones are committed
//   CommitDelayMs a flag change is committed this long after it was offered
//   Warning       reported as a warning by every folder tree synchronisation
//   InboxSize     how many messages the inbox holds (default 3)
//
// Environment, for the tests that kill it in the middle of a write:
//   FAKEAGENT_PAUSE_AT_ITEM_ROW  the agent stops for good inside the store's write
//                                transaction once it has inserted this many item rows
//   FAKEAGENT_PAUSE_MARKER       the file that says so ("items rows written: N")

#include "collection.h"
#include "configsection.h"
#include "entitydisplayattribute.h"
#include "resourcebase.h"
#include "specialcollectionattribute.h"
#include "transportresourcebase.h"

#include <QFile>
#include <QTimer>

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace Strova;

class FakeAgent : public ResourceBase, public AgentBase::ObserverV3, public TransportResourceBase
{
    Q_OBJECT
public:
    explicit FakeAgent(const QString &identifier)
        : ResourceBase(identifier)
    {
        QTimer::singleShot(0, this, [this] {
            const QString behaviour = setting("Behaviour", QStringLiteral("normal"));
            if (behaviour == QLatin1String("broken")) {
                Q_EMIT status(Broken, QStringLiteral("The fake account is switched off."));
                return;
            }
            const QString greeting = setting("Greeting");
            Q_EMIT status(Idle, greeting.isEmpty() ? QStringLiteral("Ready") : QStringLiteral("Ready: ") + greeting);
        });
        connect(this, &AgentBase::reloadConfiguration, this, [this] {
            log(QStringLiteral("reload Greeting=") + setting("Greeting"));
        });
        connect(this, &AgentBase::agentNameChanged, this, [this](const QString &name) {
            log(QStringLiteral("renamed ") + name);
        });
    }

protected:
    void retrieveCollections() override
    {
        if (setting("Behaviour") == QLatin1String("hang")) {
            return; // never answered: the scheduler's time-out or the caller's wait ends it
        }
        if (!setting("Warning").isEmpty()) {
            Q_EMIT warning(setting("Warning"));
        }
        Collection top;
        top.setRemoteId(QStringLiteral("root"));
        top.setName(QStringLiteral("Fake Account"));
        top.setParentCollection(Collection::root());
        top.setContentMimeTypes({Collection::mimeType(), QStringLiteral("message/rfc822")});
        top.setRights(Collection::ReadOnly);

        Collection inbox = mailFolder(QStringLiteral("inbox"), QStringLiteral("Inbox"), "inbox");
        Collection sent = mailFolder(QStringLiteral("sent"), QStringLiteral("Sent Items"), "sent-mail");
        Collection calendar;
        calendar.setRemoteId(QStringLiteral("calendar"));
        calendar.setName(QStringLiteral("Calendar"));
        calendar.setParentCollection(Collection::fromRemoteId(QStringLiteral("root")));
        calendar.setContentMimeTypes({QStringLiteral("application/x-vnd.strova.calendar.event")});
        collectionsRetrieved({top, inbox, sent, calendar});
    }

    void retrieveItems(const Collection &collection) override
    {
        Item::List items;
        if (collection.remoteId() == QLatin1String("inbox")) {
            log(QStringLiteral("retrieveItems inbox"));
            const int size = setting("InboxSize", QStringLiteral("3")).toInt();
            for (int i = 1; i <= size; ++i) {
                Item item(QStringLiteral("message/rfc822"));
                item.setRemoteId(QStringLiteral("msg-%1").arg(i));
                item.setPayloadFromData(QStringLiteral("From: a@example.org\r\nSubject: Message %1\r\n\r\nBody %1\r\n").arg(i).toUtf8());
                if (i == 1) {
                    item.setFlag("\\Seen");
                }
                items.append(item);
            }
        }
        if (collection.remoteId() == QLatin1String("sent")) {
            Item item(QStringLiteral("message/rfc822"));
            item.setRemoteId(QStringLiteral("sent-1"));
            items.append(item);
        }
        itemsRetrieved(items);
    }

    bool retrieveItems(const Item::List &items, const QSet<QByteArray> &) override
    {
        Item::List delivered;
        for (Item item : items) {
            log(QStringLiteral("deliver ") + item.remoteId());
            item.setPayloadFromData("Subject: delivered " + item.remoteId().toUtf8() + "\r\n\r\nfetched on request\r\n");
            delivered.append(item);
        }
        itemsRetrieved(delivered);
        return true;
    }

    void sendItem(const Item &item) override
    {
        const bool refuse = item.payloadData().contains("fail");
        log(QStringLiteral("send %1 %2").arg(QString::number(item.id()), refuse ? QStringLiteral("refused") : QStringLiteral("sent")));
        itemSent(item, refuse ? TransportFailed : TransportSucceeded, refuse ? QStringLiteral("The fake server refused it.") : QString());
    }

    void itemAdded(const Item &item, const Collection &collection) override
    {
        log(QStringLiteral("itemAdded %1 in %2").arg(item.mimeType(), collection.remoteId()));
        Item stored = item;
        stored.setRemoteId(QStringLiteral("new-") + QString::number(item.id()));
        changeCommitted(stored);
    }

    void itemsMoved(const Item::List &items, const Collection &source, const Collection &destination) override
    {
        log(QStringLiteral("itemsMoved %1 from %2 to %3").arg(QString::number(items.size()), source.remoteId(), destination.remoteId()));
        changeProcessed();
    }

    void collectionAdded(const Collection &collection, const Collection &parent) override
    {
        log(QStringLiteral("collectionAdded %1 in %2").arg(collection.name(), parent.remoteId()));
        Collection stored = collection;
        stored.setRemoteId(QStringLiteral("folder-") + collection.name());
        changeCommitted(stored);
    }

    void collectionChanged(const Collection &collection, const QSet<QByteArray> &) override
    {
        log(QStringLiteral("collectionChanged %1 %2").arg(collection.remoteId(), collection.name()));
        changeProcessed();
    }

    void collectionMoved(const Collection &collection, const Collection &source, const Collection &destination) override
    {
        log(QStringLiteral("collectionMoved %1 from %2 to %3").arg(collection.remoteId(), source.remoteId(), destination.remoteId()));
        changeProcessed();
    }

    void collectionRemoved(const Collection &collection) override
    {
        log(QStringLiteral("collectionRemoved ") + collection.remoteId());
        changeProcessed();
    }

    void itemsFlagsChanged(const Item::List &items, const QSet<QByteArray> &added, const QSet<QByteArray> &removed) override
    {
        QStringList ids;
        Item::List committed;
        for (Item item : items) {
            ids.append(item.remoteId());
            item.setRemoteId(item.remoteId() + QStringLiteral("-v2"));
            committed.append(item);
        }
        const QString what = ids.join(QLatin1Char(','));
        log(QStringLiteral("itemsFlagsChanged %1 +%2 -%3").arg(what, joined(added), joined(removed)));
        if (setting("CancelFirst") == QLatin1String("true") && !m_cancelled) {
            m_cancelled = true;
            log(QStringLiteral("cancel ") + what);
            cancelTask(QStringLiteral("The fake server is busy."));
            return;
        }
        QTimer::singleShot(setting("CommitDelayMs").toInt(), this, [this, committed, what] {
            log(QStringLiteral("commit ") + what);
            changesCommitted(committed);
        });
    }

    void itemChanged(const Item &item, const QSet<QByteArray> &) override
    {
        log(QStringLiteral("itemChanged ") + item.remoteId());
        changeProcessed();
    }

    void itemsRemoved(const Item::List &items) override
    {
        log(QStringLiteral("itemsRemoved %1").arg(items.first().remoteId()));
        changeProcessed();
    }

private:
    static Collection mailFolder(const QString &remoteId, const QString &name, const QByteArray &special)
    {
        Collection folder;
        folder.setRemoteId(remoteId);
        folder.setName(name);
        folder.setParentCollection(Collection::fromRemoteId(QStringLiteral("root")));
        folder.setContentMimeTypes({QStringLiteral("message/rfc822")});
        folder.setRights(Collection::AllRights);
        folder.addAttribute(new SpecialCollectionAttribute(special));
        return folder;
    }

    static QString joined(const QSet<QByteArray> &flags)
    {
        QStringList list;
        for (const QByteArray &flag : flags) {
            list.append(QString::fromUtf8(flag));
        }
        list.sort();
        return list.join(QLatin1Char(','));
    }

    QString setting(const char *key, const QString &fallback = QString()) const
    {
        return config()->group(QStringLiteral("General")).readEntry(QLatin1String(key), fallback);
    }

    bool m_cancelled = false;

    void log(const QString &line)
    {
        const QString path = setting("ObserverLog");
        if (path.isEmpty()) {
            return;
        }
        QFile file(path);
        if (file.open(QIODevice::Append | QIODevice::Text)) {
            file.write(line.toUtf8() + '\n');
        }
    }
};

namespace
{
long long pauseAtRow = 0;
long long itemRows = 0;
QByteArray pauseMarker;

// Runs inside SQLite while a statement writes: nothing here may call SQLite.
void onRowWritten(void *, int operation, const char *, const char *table, sqlite3_int64)
{
    if (operation != SQLITE_INSERT || std::strcmp(table, "items") != 0 || ++itemRows != pauseAtRow) {
        return;
    }
    char text[64];
    const int length = std::snprintf(text, sizeof text, "items rows written: %lld\n", itemRows);
    const QByteArray part = pauseMarker + ".part";
    const int fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, text, size_t(length));
        ::close(fd);
        ::rename(part.constData(), pauseMarker.constData());
    }
    for (;;) {
        ::pause(); // until the test kills the process
    }
}

int watchConnection(sqlite3 *db, const char **, const sqlite3_api_routines *)
{
    sqlite3_update_hook(db, onRowWritten, nullptr);
    return SQLITE_OK;
}
} // namespace

int main(int argc, char **argv)
{
    pauseAtRow = qEnvironmentVariableIntValue("FAKEAGENT_PAUSE_AT_ITEM_ROW");
    pauseMarker = QFile::encodeName(qEnvironmentVariable("FAKEAGENT_PAUSE_MARKER"));
    if (pauseAtRow > 0 && !pauseMarker.isEmpty()) {
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(watchConnection));
    }
    return ResourceBase::init<FakeAgent>(argc, argv);
}

#include "fakeagent.moc"
