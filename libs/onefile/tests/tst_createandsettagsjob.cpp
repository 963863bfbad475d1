// Tagging an item with tags that may not exist yet, against a store in a
// temporary folder.
#include "createandsettagsjob.h"

#include <collection.h>
#include <collectioncreatejob.h>
#include <item.h>
#include <itemcreatejob.h>
#include <itemfetchjob.h>
#include <session.h>
#include <storejob.h>
#include <tag.h>
#include <tagcreatejob.h>
#include <tagfetchjob.h>

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace Strova;

// One session and one folder, made in initTestCase(), serve every test, so tags and items pile up
// in the same store from row to row. Each test therefore stores an item of its own and looks at
// that item, or at a tag by name, and not at totals.
class CreateAndSetTagsJobTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    Session *m_session = nullptr;
    Collection m_folder;
    // Gives each stored item a remote id of its own: event-1, event-2 and so on.
    int m_counter = 0;

    // Returns the item as the create job hands it back, because the callers need its id and
    // revision. A failure gives a default item, which the callers catch by checking that the id is
    // above 0.
    Item storeItem()
    {
        Item item(QStringLiteral("application/x-vnd.strova.calendar.event"));
        item.setRemoteId(QStringLiteral("event-%1").arg(++m_counter));
        item.setPayloadFromData("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
        auto *create = new ItemCreateJob(item, m_folder, m_session);
        if (!create->exec()) {
            qWarning() << "cannot store the item:" << create->errorText();
            return Item();
        }
        return create->item();
    }

    // Reads the item anew from the store, so the result shows what was saved and not what the job
    // under test holds in memory.
    QStringList storedTagNames(const Item &item)
    {
        auto *fetch = new ItemFetchJob(item, m_session);
        fetch->fetchScope().setFetchTags(true);
        if (!fetch->exec() || fetch->items().size() != 1) {
            // This marker equals no expected list, so a failed fetch cannot pass for an item
            // without tags.
            return {QStringLiteral("<fetch failed>")};
        }
        QStringList names;
        const Tag::List tags = fetch->items().constFirst().tags();
        for (const Tag &tag : tags) {
            names << tag.name();
        }
        // Sorting makes the comparison independent of the store's order; expected lists must be
        // written sorted as well, such as "urgent" before "work".
        names.sort();
        return names;
    }

    // Counts the tags with this name in the whole store. A failed fetch gives -1, which is
    // distinct from a true count of 0.
    int storedTagCount(const QString &name)
    {
        auto *fetch = new TagFetchJob(m_session);
        if (!fetch->exec()) {
            return -1;
        }
        const Tag::List tags = fetch->tags();
        return int(std::count_if(tags.cbegin(), tags.cend(), [&name](const Tag &tag) {
            return tag.name() == name;
        }));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_session = new Session(QStringLiteral("onefile_test"), m_dir.filePath(QStringLiteral("store.sqlite")), this);
        QVERIFY2(m_session->open(), qPrintable(m_session->errorText()));
        Collection folder;
        folder.setName(QStringLiteral("Calendar"));
        folder.setRemoteId(QStringLiteral("calendar.ics"));
        folder.setParentCollection(Collection::root());
        folder.setContentMimeTypes({QStringLiteral("application/x-vnd.strova.calendar.event")});
        auto *create = new CollectionCreateJob(folder, m_session);
        QVERIFY2(create->exec(), qPrintable(create->errorText()));
        m_folder = create->collection();
        QVERIFY(m_folder.id() > 0);

        // A tag that is in the store before the job runs.
        auto *existing = new TagCreateJob(Tag(QStringLiteral("known")), m_session);
        QVERIFY2(existing->exec(), qPrintable(existing->errorText()));
    }

    // A null name is the input whose creation is expected to fail; failingTags says how many such
    // names the row holds, and so how many warnings must appear.
    void tagsItem_data()
    {
        QTest::addColumn<QStringList>("tagNames");
        QTest::addColumn<int>("failingTags");
        QTest::addColumn<QStringList>("expectedNames");

        QTest::newRow("two new tags") << QStringList{QStringLiteral("work"), QStringLiteral("urgent")} << 0
                                      << QStringList{QStringLiteral("urgent"), QStringLiteral("work")};
        QTest::newRow("an existing tag is found, not created twice")
            << QStringList{QStringLiteral("known"), QStringLiteral("fresh")} << 0
            << QStringList{QStringLiteral("fresh"), QStringLiteral("known")};
        QTest::newRow("one of two fails: stored with the other") << QStringList{QString(), QStringLiteral("kept")} << 1
                                                                 << QStringList{QStringLiteral("kept")};
        QTest::newRow("every tag fails: stored without tags") << QStringList{QString(), QString()} << 2 << QStringList{};
        // Two separate tags with one name must end as a single tag on the item.
        QTest::newRow("the same tag twice") << QStringList{QStringLiteral("twice"), QStringLiteral("twice")} << 0
                                            << QStringList{QStringLiteral("twice")};
    }

    void tagsItem()
    {
        QFETCH(QStringList, tagNames);
        QFETCH(int, failingTags);
        QFETCH(QStringList, expectedNames);

        const Item item = storeItem();
        QVERIFY(item.id() > 0);
        const qint64 revisionBefore = item.revision();
        QList<Tag> tags;
        for (const QString &name : std::as_const(tagNames)) {
            tags << Tag(name);
        }
        // Each call covers one message, so it is repeated per failing tag. It has to come before
        // the job starts, and a message that does not appear fails the row.
        for (int i = 0; i < failingTags; ++i) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to create tag .+")));
        }
        auto *job = new CreateAndSetTagsJob(item, tags, m_session);
        // Connected before start(), so that a result sent during the call would be seen by the
        // check for 0 below.
        QSignalSpy result(job, &AsyncJob::result);
        job->start();
        QCOMPARE(result.count(), 0); // the store answers later
        QVERIFY(result.wait(5000));
        QCOMPARE(result.count(), 1);
        const auto *finished = result.at(0).at(0).value<AsyncJob *>();
        // Failed tags alone are no error of the job: even the row where both names fail must
        // finish with 0.
        QCOMPARE(finished->error(), 0);

        QCOMPARE(storedTagNames(item), expectedNames);
        // Checked in every row: whichever tags a row asks for, "known" must not gain a second
        // copy.
        QCOMPARE(storedTagCount(QStringLiteral("known")), 1);
        // The item was stored even when every tag failed.
        auto *fetch = new ItemFetchJob(item, m_session);
        QVERIFY(fetch->exec());
        // A higher revision proves that the item was written, which the tag names cannot show when
        // the list is empty.
        QVERIFY(fetch->items().constFirst().revision() > revisionBefore);
    }

    void noTagsReportsDuringStart()
    {
        const Item item = storeItem();
        QVERIFY(item.id() > 0);
        auto *job = new CreateAndSetTagsJob(item, {}, m_session);
        QSignalSpy result(job, &AsyncJob::result);
        job->start();
        // No event loop has run since start(), so an empty tag list must report within the call,
        // unlike the non-empty lists in tagsItem().
        QCOMPARE(result.count(), 1);
        QCOMPARE(job->error(), 0);
        // No store job and, below, an unchanged revision show that the item was left alone.
        QVERIFY(job->findChildren<StoreJob *>().isEmpty());

        auto *fetch = new ItemFetchJob(item, m_session);
        QVERIFY(fetch->exec());
        QCOMPARE(fetch->items().constFirst().revision(), item.revision());
    }

    void failedStoreFailsTheJob()
    {
        // An item the store does not hold cannot be stored.
        Item missing(Item::Id(987654321));
        missing.setMimeType(QStringLiteral("application/x-vnd.strova.calendar.event"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to modify item .+")));
        auto *job = new CreateAndSetTagsJob(missing, {Tag(QStringLiteral("orphan"))}, m_session);
        QSignalSpy result(job, &AsyncJob::result);
        job->start();
        QVERIFY(result.wait(5000));
        const auto *finished = result.at(0).at(0).value<AsyncJob *>();
        // The failure travels as an error code with empty text; the detail appears in the warning
        // expected above.
        QCOMPARE(finished->error(), int(AsyncJob::UserDefinedError));
        QVERIFY(finished->errorText().isEmpty());
        // The tag itself was created before the store failed.
        QCOMPARE(storedTagCount(QStringLiteral("orphan")), 1);
    }
};

QTEST_GUILESS_MAIN(CreateAndSetTagsJobTest)
#include "tst_createandsettagsjob.moc"
