// The collection dialog and requester against a real store file.

#include "collectiondialog.h"
#include "collectionfetchjob.h"
#include "collectionmovejob.h"
#include "collectionrequester.h"
#include "collectionsync.h"
#include "session.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace Strova;

// The store is filled once in initTestCase() and only read afterwards, so the tests do not depend
// on each other's order. The tree they see is Account with the children Calendar and Later, then
// Inbox below Later and Sub below Inbox.
class TestStoreWidgets : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    Session *m_owner = nullptr;
    // Gives the tests the ids the store assigned. It is filled before Inbox is moved, so the
    // parent recorded for Inbox here is still Account; the tests use only the ids.
    QHash<QString, Collection> m_byName;

    // The remote id is the name in lower case, so "Inbox" becomes "inbox", and that is the form
    // parentRid must have. An empty parentRid puts the folder below the root.
    static Collection folder(const QString &name, const QString &parentRid, const QStringList &mimeTypes)
    {
        Collection c;
        c.setRemoteId(name.toLower());
        c.setName(name);
        c.setParentCollection(parentRid.isEmpty() ? Collection::root() : Collection::fromRemoteId(parentRid));
        c.setContentMimeTypes(mimeTypes);
        return c;
    }

    static QStringList names(const Collection::List &collections)
    {
        QStringList list;
        for (const Collection &c : collections) {
            list.append(c.name());
        }
        return list;
    }

    // Without Qt::MatchRecursive, findItems() would look at top-level items only and miss all
    // folders but Account. Returns null when no item has the name.
    static QTreeWidgetItem *itemNamed(QTreeWidget *tree, const QString &name)
    {
        const QList<QTreeWidgetItem *> found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Set before the first session is created, so that the path is in place before a job
        // touches the store.
        qputenv("STROVA_STORE", QFile::encodeName(m_dir.filePath(QStringLiteral("store.sqlite"))));
        m_owner = new Session(QStringLiteral("res_w"), this);
        const QString mail = QStringLiteral("message/rfc822");
        auto *sync = new CollectionSync(m_owner);
        // The content types differ on purpose: Account has only the collection type, Sub only
        // mail, Calendar only events, and Inbox both the collection type and mail. This lets each
        // filter below pick out a different group.
        sync->setRemoteCollections({folder(QStringLiteral("Account"), QString(), {Collection::mimeType()}),
                                    folder(QStringLiteral("Inbox"), QStringLiteral("account"), {Collection::mimeType(), mail}),
                                    folder(QStringLiteral("Sub"), QStringLiteral("inbox"), {mail}),
                                    folder(QStringLiteral("Calendar"), QStringLiteral("account"),
                                           {QStringLiteral("application/x-vnd.strova.calendar.event")})});
        QVERIFY(sync->exec());
        // A folder created later, and an older one moved below it: the child has the smaller id.
        auto *late = new CollectionSync(m_owner);
        // Passes Later as the first list and nothing in the second. The folders of the first sync
        // have to survive this one, since Inbox is looked up and moved afterwards.
        late->setRemoteCollections({folder(QStringLiteral("Later"), QStringLiteral("account"), {Collection::mimeType()})}, {});
        QVERIFY(late->exec());
        auto *fetch = new CollectionFetchJob(Collection::root(), CollectionFetchJob::Recursive, m_owner);
        QVERIFY(fetch->exec());
        for (const Collection &c : fetch->collections()) {
            m_byName.insert(c.name(), c);
        }
        // Guards the setup: only if Inbox has the smaller id does the move below produce a child
        // that a listing sorted by id would deliver ahead of its parent.
        QVERIFY(m_byName.value(QStringLiteral("Inbox")).id() < m_byName.value(QStringLiteral("Later")).id());
        QVERIFY((new CollectionMoveJob(m_byName.value(QStringLiteral("Inbox")), m_byName.value(QStringLiteral("Later")), m_owner))->exec());
    }

    // Expected names are in tree order, not in filter order: the row "mail or events" names the
    // event type first and mail second, but Calendar comes first because it stands before Later in
    // the tree. In the mail row Later is absent although its descendants Inbox and Sub are
    // present.
    void dialogFiltersByMimeType_data()
    {
        QTest::addColumn<QStringList>("filter");
        QTest::addColumn<QStringList>("selectable");
        QTest::newRow("mail") << QStringList{QStringLiteral("message/rfc822")} << QStringList{QStringLiteral("Inbox"), QStringLiteral("Sub")};
        QTest::newRow("events") << QStringList{QStringLiteral("application/x-vnd.strova.calendar.event")}
                                << QStringList{QStringLiteral("Calendar")};
        QTest::newRow("mail or events") << QStringList{QStringLiteral("application/x-vnd.strova.calendar.event"), QStringLiteral("message/rfc822")}
                                        << QStringList{QStringLiteral("Calendar"), QStringLiteral("Inbox"), QStringLiteral("Sub")};
        QTest::newRow("nothing matches") << QStringList{QStringLiteral("text/directory")} << QStringList{};
        QTest::newRow("no filter") << QStringList{}
                                   << QStringList{QStringLiteral("Account"), QStringLiteral("Calendar"), QStringLiteral("Later"),
                                                  QStringLiteral("Inbox"), QStringLiteral("Sub")};
    }

    void dialogFiltersByMimeType()
    {
        QFETCH(QStringList, filter);
        QFETCH(QStringList, selectable);
        CollectionDialog dialog;
        dialog.setMimeTypeFilter(filter);
        // The spy exists before reload() starts the job, so the signal cannot be missed.
        QSignalSpy loaded(&dialog, &CollectionDialog::loaded);
        dialog.reload();
        QVERIFY(loaded.wait(5000));
        QStringList got = names(dialog.selectableCollections());
        // Order counts in this comparison; a tree with the right folders in other places would
        // fail here.
        QCOMPARE(got, selectable);

        // The tree keeps its shape whatever the filter, also where a child is older than its parent.
        auto *tree = dialog.findChild<QTreeWidget *>();
        QVERIFY(tree);
        // Also proves that the fetch worked, because loaded() is emitted after an error as well,
        // and in the row "nothing matches" an empty tree would otherwise pass the comparison
        // above.
        QCOMPARE(tree->topLevelItemCount(), 1);
        QTreeWidgetItem *inbox = itemNamed(tree, QStringLiteral("Inbox"));
        // A child delivered before its parent would have become a top-level item, with a null
        // parent.
        QVERIFY(inbox && inbox->parent());
        QCOMPARE(inbox->parent()->text(0), QStringLiteral("Later"));
        QCOMPARE(itemNamed(tree, QStringLiteral("Sub"))->parent(), inbox);
    }

    // Checks that Ok and selectedCollection() agree for both kinds of item under a mail filter.
    void dialogOkOnlyForSelectable()
    {
        CollectionDialog dialog;
        dialog.setMimeTypeFilter({QStringLiteral("message/rfc822")});
        QSignalSpy loaded(&dialog, &CollectionDialog::loaded);
        dialog.reload();
        QVERIFY(loaded.wait(5000));
        auto *tree = dialog.findChild<QTreeWidget *>();
        QPushButton *okButton = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        // Calendar becomes the current item even though it is not selectable, so this covers the
        // flag test and not just the case of no current item.
        tree->setCurrentItem(itemNamed(tree, QStringLiteral("Calendar")));
        QVERIFY(!okButton->isEnabled());
        QVERIFY(!dialog.selectedCollection().isValid());
        // Sub matches the filter while its ancestor Later does not; a greyed ancestor must not
        // block it.
        tree->setCurrentItem(itemNamed(tree, QStringLiteral("Sub")));
        QVERIFY(okButton->isEnabled());
        QCOMPARE(dialog.selectedCollection().id(), m_byName.value(QStringLiteral("Sub")).id());
    }

    void requesterLooksUpAndChooses()
    {
        CollectionRequester requester;
        QSignalSpy changed(&requester, &CollectionRequester::collectionChanged);
        // Only the id is given, so the name is empty and the requester has to ask the store. The
        // signal comes after the lookup, which is why the count is polled instead of compared at
        // once.
        requester.setCollection(Collection(m_byName.value(QStringLiteral("Sub")).id()));
        QTRY_COMPARE(changed.size(), 1);
        QCOMPARE(requester.text(), QStringLiteral("Sub"));
        // The remote id was not part of what was passed in, so it shows that the fetched
        // collection replaced the nameless one.
        QCOMPARE(requester.collection().remoteId(), QStringLiteral("sub"));

        // A folder that is gone leaves nothing chosen.
        requester.setCollection(Collection(999999));
        // The failed lookup reports itself with one signal as well, carrying an invalid
        // collection; the count goes from 1 to 2.
        QTRY_COMPARE(changed.size(), 2);
        QVERIFY(!requester.collection().isValid());
        QVERIFY(requester.text().isEmpty());

        // Choosing through the dialog, filtered by the requester's MIME types.
        requester.setMimeTypeFilter({QStringLiteral("application/x-vnd.strova.calendar.event")});
        requester.chooseCollection();
        // chooseCollection() does not block, and the dialog is a child of the requester, so it can
        // be found right after the call.
        auto *dialog = requester.findChild<CollectionDialog *>();
        QVERIFY(dialog);
        QCOMPARE(dialog->mimeTypeFilter(), requester.mimeTypeFilter());
        // The dialog started loading inside chooseCollection(), so the test polls until the tree
        // has been filled instead of waiting for loaded().
        QTRY_VERIFY(!dialog->selectableCollections().isEmpty());
        QCOMPARE(names(dialog->selectableCollections()), QStringList{QStringLiteral("Calendar")});
        auto *tree = dialog->findChild<QTreeWidget *>();
        tree->setCurrentItem(itemNamed(tree, QStringLiteral("Calendar")));
        // Stands in for pressing Ok. The chosen collection comes from the dialog's fetch with its
        // name, so the requester needs no lookup and the third signal follows directly. The dialog
        // deletes itself after closing, so its pointer is not used beyond this point.
        dialog->accept();
        QTRY_COMPARE(changed.size(), 3);
        QCOMPARE(requester.collection().id(), m_byName.value(QStringLiteral("Calendar")).id());
        QCOMPARE(requester.text(), QStringLiteral("Calendar"));
    }
};

// Creates the QApplication that the widgets need before it runs the test slots.
QTEST_MAIN(TestStoreWidgets)
#include "tst_storewidgets.moc"
