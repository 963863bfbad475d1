#include "newmailnotificationhistorymanager.h"

#include <QDate>
#include <QTest>

// Runs with LANGUAGE=de and a catalogue for the library's domain, so the link
// labels must come from "strova_mailnotice_agent" and nowhere else.
class TestNewMailNotificationTranslation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void linkLabelsAreTranslated()
    {
        NewMailNotificationHistoryManager manager;
        manager.setTestModeEnabled(true);
        const QString header = QStringLiteral("<b> %1 </b>").arg(QDate::currentDate().toString(Qt::TextDate));

        manager.addEmailInfoNotificationHistory({QStringLiteral("Neue Post"), 7});
        manager.addFoldersInfoNotificationHistory({{QStringLiteral("Eingang"), 3}});

        const QString mailEntry = header + QStringLiteral("<br>Neue Post <a href=\"openmail:7\">[Nachricht zeigen]</a><br>");
        const QString folderEntry = header + QStringLiteral("<br>Eingang <a href=\"openfolder:3\">[Ordner öffnen]</a><br>");
        QCOMPARE(manager.joinHistory(), mailEntry + QStringLiteral("<br>") + folderEntry);
    }
};

QTEST_GUILESS_MAIN(TestNewMailNotificationTranslation)
#include "tst_newmailnotificationtranslation.moc"
