/*
 * Adds three mails to the shared manager with a limit of two, prints the history and returns 0
 * only when the third mail's link is present and the first one's is gone.
 */
#include <newmailnotificationhistorymanager.h>

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    auto *history = NewMailNotificationHistoryManager::self();
    history->setTestModeEnabled(true);
    history->setMaximumHistorySize(2);
    history->addEmailInfoNotificationHistory({QStringLiteral("one"), 1});
    history->addEmailInfoNotificationHistory({QStringLiteral("two"), 2});
    history->addEmailInfoNotificationHistory({QStringLiteral("three"), 3});
    const QString joined = history->joinHistory();
    QTextStream(stdout) << joined << '\n';
    return joined.contains(QLatin1String("openmail:3")) && !joined.contains(QLatin1String("openmail:1")) ? 0 : 1;
}
