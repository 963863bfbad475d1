#pragma once

#include "graphsim/mailbox.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace GraphSim {

enum class ExpiryMode;

/// One object a delta round reports.
struct DeltaEntry {
    quint64 key = 0;
    bool removed = false;
    bool created = false;   // new since the previous round (or a full round)
    QStringList fields;     // for updates: the properties that changed
};

/// What a delta query was asked for; folded into its tokens so that the links
/// carry nothing but the token.
struct DeltaQuery {
    quint64 collection = 0;
    Kind kind = Kind::Message;
    QString path;          // the delta path the client used, e.g. "/me/mailFolders/inbox/messages/delta"
    QStringList select;
    int top = 0;           // 0: none given
};

/// A round in progress: the entries to report and how far the pages got.
struct DeltaRound {
    DeltaQuery query;
    std::vector<DeltaEntry> entries;
    quint64 until = 0;     // log position the round covers
    bool incremental = false;
    std::optional<ExpiryMode> expired;
};

/// Server-side state behind the opaque "$skiptoken" and "$deltatoken" values.
class DeltaStore
{
public:
    explicit DeltaStore(const Mailbox *mailbox) : m_mailbox(mailbox) {}

    /// Starts a round: everything (since = nullopt) or the changes after `since`.
    std::shared_ptr<DeltaRound> start(const DeltaQuery &query, std::optional<quint64> since, bool repeatChanges);
    /// Adds objects changed after the round was computed, so they come again;
    /// `from` is the first entry not yet reported.
    void catchUp(DeltaRound &round, size_t from);

    /// A skip token names a round and the entry its page starts at, so that a
    /// page asked for again (after a throttled or lost answer) is the same page.
    QString issueSkipToken(const std::shared_ptr<DeltaRound> &round, size_t from);
    QString issueDeltaToken(const DeltaQuery &query, quint64 until);

    struct Position { std::shared_ptr<DeltaRound> round; size_t from = 0; };
    Position position(const QString &skipToken) const { return m_rounds.value(skipToken); }
    struct Watermark { DeltaQuery query; quint64 until = 0; std::optional<ExpiryMode> expired; };
    const Watermark *watermark(const QString &deltaToken) const;
    void dropSkipToken(const QString &token) { m_rounds.remove(token); }

    void expireAll(ExpiryMode mode);

private:
    static QString newToken();
    const Mailbox *m_mailbox;
    QHash<QString, Position> m_rounds;
    QHash<QString, Watermark> m_marks;
};

} // namespace GraphSim
