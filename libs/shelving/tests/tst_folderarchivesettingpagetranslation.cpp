#include "folderarchivesettingpage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QTest>

// Runs with LANGUAGE=de and a catalogue for the domain "shelving" that also
// holds the same words under other contexts, so every text must be looked up
// in its own domain and context.
class TestFolderArchiveSettingPageTranslation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void textsComeFromTheirContexts()
    {
        FolderArchiveSettingPage page(QStringLiteral("res"));
        auto *layout = qobject_cast<QFormLayout *>(page.layout());
        QVERIFY(layout);
        QCOMPARE(page.findChild<QCheckBox *>()->text(), QStringLiteral("Aktivieren"));
        QCOMPARE(qobject_cast<QLabel *>(layout->itemAt(1, QFormLayout::LabelRole)->widget())->text(), QStringLiteral("Archivieren in:"));
        QCOMPARE(qobject_cast<QLabel *>(layout->itemAt(2, QFormLayout::LabelRole)->widget())->text(),
                 QStringLiteral("Name des Archivordners:"));
        auto *combo = qobject_cast<QComboBox *>(layout->itemAt(2, QFormLayout::FieldRole)->widget());
        QVERIFY(combo);
        QCOMPARE(combo->itemText(0), QStringLiteral("Eindeutig"));
        QCOMPARE(combo->itemText(1), QStringLiteral("Monat und Jahr"));
        QCOMPARE(combo->itemText(2), QStringLiteral("Jahr"));
    }
};

QTEST_MAIN(TestFolderArchiveSettingPageTranslation)
#include "tst_folderarchivesettingpagetranslation.moc"
