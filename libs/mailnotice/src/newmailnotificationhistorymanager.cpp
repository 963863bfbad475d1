/*
 * Turns each notification into finished HTML at the moment it is added, keeps the texts in a
 * bounded list and emits the joined list after every addition. Both add methods take the same
 * path: build the entry, append it, trim, then emit, so receivers get a history already cut to the
 * limit. Because the entries are stored as plain text, a change of test mode affects later entries
 * only, while a change of the limit shortens the list at once.
 */
#include "newmailnotificationhistorymanager.h"

#include "i18n.h"

#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QDebugStateSaver>
#include <QLocale>
#include <QStringList>

namespace {

constexpr const char *TranslationDomain = "strova_mailnotice_agent";
constexpr int DefaultMaximumHistorySize = 200;

const QString LineBreak = QStringLiteral("<br>");

// Both arguments go in unescaped; the leading space separates the link from the message before it.
QString linkFragment(const QString &target, const QString &label)
{
    // One-pass substitution: a label holding "%1" is never substituted again.
    return QStringLiteral(" <a href=\"%1\">%2</a>").arg(target, label);
}

QString mailLink(qint64 itemId)
{
    return linkFragment(QStringLiteral("openmail:%1").arg(itemId), i18nd(TranslationDomain, "[Show Mail]"));
}

QString folderLink(qint64 collectionId)
{
    return linkFragment(QStringLiteral("openfolder:%1").arg(collectionId), i18nd(TranslationDomain, "[Open Folder]"));
}

} // namespace

class NewMailNotificationHistoryManagerPrivate
{
public:
    QString dateHeader() const
    {
        const QString when = testMode ? QDate::currentDate().toString(Qt::TextDate)
                                      : QLocale().toString(QDateTime::currentDateTime(), QLocale::LongFormat);
        return QStringLiteral("<b> %1 </b>").arg(when);
    }

    void trim()
    {
        // Must run after every append or limit change. With 5 entries and a limit of 2, the first
        // 3 go and the 2 newest stay.
        if (history.size() > maximumHistorySize) {
            history.erase(history.begin(), history.begin() + (history.size() - maximumHistorySize));
        }
    }

    QStringList history;
    int maximumHistorySize = DefaultMaximumHistorySize;
    bool testMode = false;
};

NewMailNotificationHistoryManager::NewMailNotificationHistoryManager(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<NewMailNotificationHistoryManagerPrivate>())
{
}

NewMailNotificationHistoryManager::~NewMailNotificationHistoryManager() = default;

Q_GLOBAL_STATIC(NewMailNotificationHistoryManager, s_sharedManager)

NewMailNotificationHistoryManager *NewMailNotificationHistoryManager::self()
{
    // Q_GLOBAL_STATIC gives a null pointer once the instance has been destroyed at exit.
    return s_sharedManager();
}

void NewMailNotificationHistoryManager::addEmailInfoNotificationHistory(const HistoryMailInfo &info)
{
    const QString entry = d->dateHeader() + LineBreak + info.message + mailLink(info.identifier) + LineBreak;
    d->history.append(entry);
    d->trim();
    Q_EMIT historyAdded(joinHistory());
}

void NewMailNotificationHistoryManager::addFoldersInfoNotificationHistory(const QList<HistoryFolderInfo> &infos)
{
    QString body;
    for (qsizetype i = 0; i < infos.size(); ++i) {
        if (i > 0) {
            body += LineBreak;
        }
        body += infos.at(i).message + folderLink(infos.at(i).identifier);
    }
    // Added even when the list is empty, so that entry is the date header followed by two line
    // breaks.
    body += LineBreak;
    d->history.append(d->dateHeader() + LineBreak + body);
    d->trim();
    Q_EMIT historyAdded(joinHistory());
}

QString NewMailNotificationHistoryManager::joinHistory() const
{
    // Entries already end in a line break, so the separator leaves an empty line between two of
    // them.
    return d->history.join(LineBreak);
}

void NewMailNotificationHistoryManager::setMaximumHistorySize(int size)
{
    // Sizes such as 0 or -7 become 1, so trim() always leaves the newest entry.
    d->maximumHistorySize = size < 2 ? 1 : size;
    d->trim();
}

int NewMailNotificationHistoryManager::maximumHistorySize() const
{
    return d->maximumHistorySize;
}

void NewMailNotificationHistoryManager::setTestModeEnabled(bool enabled)
{
    d->testMode = enabled;
}

bool NewMailNotificationHistoryManager::testModeEnabled() const
{
    return d->testMode;
}

void NewMailNotificationHistoryManager::clear()
{
    d->history.clear();
}

QDebug operator<<(QDebug debug, const NewMailNotificationHistoryManager::HistoryMailInfo &info)
{
    // Restores the caller's spacing and quoting settings, which the next line changes.
    QDebugStateSaver saver(debug);
    debug.nospace().noquote() << "message: " << info.message << " identifier: " << info.identifier;
    return debug;
}

QDebug operator<<(QDebug debug, const NewMailNotificationHistoryManager::HistoryFolderInfo &info)
{
    QDebugStateSaver saver(debug);
    debug.nospace().noquote() << "message: " << info.message << " identifier: " << info.identifier;
    return debug;
}
