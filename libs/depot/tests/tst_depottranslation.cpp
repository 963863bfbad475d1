// Runs with LANGUAGE=de and a German catalogue for the domain "depot": the
// job error texts must be looked up there, with the status context, and get
// the folder names filled in after the look-up.

#include "memorystore.h"

#include <filestorecollectioncreatejob.h>
#include <filestorecollectionfetchjob.h>
#include <filestoreitemfetchjob.h>

#include <QRegularExpression>
#include <QTest>

using namespace Strova::FileStore;

class DepotTranslationTest : public QObject
{
    Q_OBJECT

private:
    static QString errorOf(MemoryStore &store, Job *job)
    {
        QString text;
        connect(job, &AsyncJob::result, job, [&text](AsyncJob *j) {
            text = j->errorText();
        });
        for (int i = 0; i < 3; ++i) {
            ++store.pass;
            QCoreApplication::processEvents();
        }
        return text;
    }

private Q_SLOTS:
    void messagesAreTranslated()
    {
        MemoryStore store;
        // The log keeps the translated message too.
        QTest::ignoreMessage(QtCriticalMsg, "Der eingestellte Speicherort ist leer");
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Collection=")));
        QCOMPARE(errorOf(store, store.fetchItems(store.topLevelCollection())), QStringLiteral("Der eingestellte Speicherort ist leer"));

        store.setPath(QStringLiteral("/srv/mail/store"));
        Strova::Collection locked;
        locked.setRemoteId(QStringLiteral("/srv/mail/store/locked"));
        locked.setName(QStringLiteral("Entwürfe %2"));
        locked.setRights(Strova::Collection::ReadOnly);
        QTest::ignoreMessage(QtCriticalMsg, "Die Zugriffsrechte verbieten das Anlegen von Ordnern im Ordner Entwürfe %2");
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Collection=")));
        QCOMPARE(errorOf(store, store.createCollection(Strova::Collection(), locked)),
                 QStringLiteral("Die Zugriffsrechte verbieten das Anlegen von Ordnern im Ordner Entwürfe %2"));
    }

    void contextMatters()
    {
        MemoryStore store;
        store.setPath(QStringLiteral("/srv/mail/store"));
        // The catalogue's entry for this text has no context, so it is not used.
        QTest::ignoreMessage(QtCriticalMsg, "Given folder name is empty");
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Collection=")));
        QCOMPARE(errorOf(store, store.fetchCollections(Strova::Collection(), CollectionFetchJob::Base)), QStringLiteral("Given folder name is empty"));
    }
};

QTEST_GUILESS_MAIN(DepotTranslationTest)
#include "tst_depottranslation.moc"
