#pragma once

#include "mailnotice_export.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QDebug;
class NewMailNotificationHistoryManagerPrivate;

/**
 * The history of new-mail notifications shown by a notifier.
 *
 * Each notification becomes one small HTML entry: a date header in bold, a
 * line break, the text given by the caller and a link whose target is
 * "openmail:<item id>" or "openfolder:<collection id>", which a history view
 * uses to open the message or the folder. The entries live as long as the
 * process; at most maximumHistorySize() of them are kept, the oldest dropped
 * first.
 *
 * @warning The message texts are inserted into the HTML exactly as given,
 * without any escaping, so that callers can pass their own markup. Callers
 * must escape untrusted text themselves (for example a subject, a sender or a
 * folder name, with QString::toHtmlEscaped()) before passing it, otherwise
 * that text can inject markup and links into the history view.
 *
 * The manager is meant for the thread of the notifier's event loop and takes
 * no locks; only the creation of the shared instance is thread-safe.
 */
class MAILNOTICE_EXPORT NewMailNotificationHistoryManager : public QObject
{
    Q_OBJECT
public:
    /** One new message: its text (HTML, not escaped here) and its item identifier. */
    struct MAILNOTICE_EXPORT HistoryMailInfo {
        QString message;
        qint64 identifier = -1;
        bool operator==(const HistoryMailInfo &other) const = default;
    };

    /** One folder with new messages: its text (HTML, not escaped here) and its collection identifier. */
    struct MAILNOTICE_EXPORT HistoryFolderInfo {
        QString message;
        qint64 identifier = -1;
        bool operator==(const HistoryFolderInfo &other) const = default;
    };

    /** A separate manager with an empty history, a limit of 200 and test mode off. */
    explicit NewMailNotificationHistoryManager(QObject *parent = nullptr);
    ~NewMailNotificationHistoryManager() override;

    /** The process-wide manager, created without a parent on first use and destroyed at exit. */
    static NewMailNotificationHistoryManager *self();

    /** Adds the entry: date header, line break, the message, its mail link, line break. */
    void addEmailInfoNotificationHistory(const HistoryMailInfo &info);
    /**
     * Adds one entry for all @p infos: date header, line break, then each
     * folder's message with its folder link, a line break between two folders,
     * and a closing line break.
     */
    void addFoldersInfoNotificationHistory(const QList<HistoryFolderInfo> &infos);

    /** All entries, oldest first, joined with "<br>". */
    [[nodiscard]] QString joinHistory() const;

    /**
     * Limits the history to @p size entries (1 when @p size is below 2) and
     * drops the oldest entries beyond it at once. Emits nothing.
     */
    void setMaximumHistorySize(int size);
    [[nodiscard]] int maximumHistorySize() const;

    /** In test mode the date header holds the current date alone, in Qt's text date format. */
    void setTestModeEnabled(bool enabled);
    [[nodiscard]] bool testModeEnabled() const;

    /** Empties the history. Emits nothing. */
    void clear();

Q_SIGNALS:
    /** Emitted after each addition with the whole history, as joinHistory() gives it. */
    void historyAdded(const QString &history);

private:
    std::unique_ptr<NewMailNotificationHistoryManagerPrivate> const d;
};

/** "message: <text> identifier: <number>" */
MAILNOTICE_EXPORT QDebug operator<<(QDebug debug, const NewMailNotificationHistoryManager::HistoryMailInfo &info);
/** "message: <text> identifier: <number>" */
MAILNOTICE_EXPORT QDebug operator<<(QDebug debug, const NewMailNotificationHistoryManager::HistoryFolderInfo &info);
