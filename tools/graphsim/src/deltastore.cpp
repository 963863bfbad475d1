/*
 * Keeps the server-side state of delta queries: rounds being paged through, found by skip token,
 * and log positions, found by delta token. start() builds a round from the collection's present
 * contents or from the mailbox's change log, and the skip tokens of its pages share that one
 * round. catchUp() extends a round with later changes before its next page is cut. The position it
 * reaches then goes into the delta token from which the next round starts.
 */
#include "deltastore.h"

#include "graphsim/simserver.h"

#include <QRandomGenerator>
#include <QSet>

#include <algorithm>

namespace GraphSim {

QString DeltaStore::newToken()
{
    // 33 bytes make 44 base64 characters without padding. fillRange() covers the first 32 as eight
    // 32-bit words, so the last byte is drawn on its own.
    QByteArray raw(33, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), 8);
    raw[32] = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::shared_ptr<DeltaRound> DeltaStore::start(const DeltaQuery &query, std::optional<quint64> since, bool repeatChanges)
{
    auto round = std::make_shared<DeltaRound>();
    round->query = query;
    round->until = m_mailbox->currentSeq();
    round->incremental = since.has_value();
    if (!since) {
        const QList<quint64> keys = query.kind == Kind::MailFolder ? m_mailbox->folderTree()
                                                                   : m_mailbox->children(query.collection, query.kind);
        round->entries.reserve(size_t(keys.size()));
        for (quint64 key : keys)
            round->entries.push_back(DeltaEntry{key, false, true, {}});
        return round;
    }
    const std::vector<Change> &log = m_mailbox->changeLog(query.collection);
    // The change at `since` itself was covered by the previous round: with since = 5 and log
    // positions 3, 5 and 8, the round starts at 8.
    auto first = std::upper_bound(log.begin(), log.end(), *since, [](quint64 s, const Change &c) { return s < c.seq; });
    // One entry per object, in the order of its last change.
    QHash<quint64, size_t> slot;
    std::vector<DeltaEntry> collected;
    for (auto it = first; it != log.end(); ++it) {
        if (it->seq > round->until)
            break;
        auto found = slot.find(it->key);
        if (found == slot.end()) {
            slot.insert(it->key, collected.size());
            collected.push_back(DeltaEntry{it->key, it->removed, !it->removed && it->fields.isEmpty(), it->fields});
            continue;
        }
        // A later change folds into the object's entry: the last one decides `removed`, `created`
        // stays set once seen, and the field names are joined without duplicates.
        DeltaEntry &e = collected[*found];
        e.removed = it->removed;
        if (!it->removed && it->fields.isEmpty())
            e.created = true;
        for (const QString &f : it->fields) {
            if (!e.fields.contains(f))
                e.fields.append(f);
        }
    }
    for (DeltaEntry &e : collected) {
        // An object moved elsewhere still exists, but for this collection it counts as removed.
        if (!e.removed && !m_mailbox->inCollection(e.key, query.collection))
            e.removed = true;
        round->entries.push_back(e);
    }
    if (repeatChanges) {
        // The count is taken first, so the loop does not run into the copies it appends.
        const size_t n = round->entries.size();
        for (size_t i = 0; i < n; ++i) {
            if (!round->entries[i].removed)
                round->entries.push_back(round->entries[i]);
        }
    }
    return round;
}

void DeltaStore::catchUp(DeltaRound &round, size_t from)
{
    const quint64 now = m_mailbox->currentSeq();
    if (now == round.until)
        return;
    const std::vector<Change> &log = m_mailbox->changeLog(round.query.collection);
    auto first = std::upper_bound(log.begin(), log.end(), round.until, [](quint64 s, const Change &c) { return s < c.seq; });
    QSet<quint64> pending;
    // Entries not yet reported need no second one, because a page reads the object's state when it
    // is written.
    for (size_t i = from; i < round.entries.size(); ++i)
        pending.insert(round.entries[i].key);
    for (auto it = first; it != log.end(); ++it) {
        if (pending.contains(it->key))
            continue;
        pending.insert(it->key);
        const bool removed = it->removed || !m_mailbox->inCollection(it->key, round.query.collection);
        round.entries.push_back(DeltaEntry{it->key, removed, false, it->fields});
    }
    round.until = now;
}

QString DeltaStore::issueSkipToken(const std::shared_ptr<DeltaRound> &round, size_t from)
{
    const QString token = newToken();
    m_rounds.insert(token, Position{round, from});
    return token;
}

QString DeltaStore::issueDeltaToken(const DeltaQuery &query, quint64 until)
{
    const QString token = newToken();
    m_marks.insert(token, Watermark{query, until, std::nullopt});
    return token;
}

const DeltaStore::Watermark *DeltaStore::watermark(const QString &deltaToken) const
{
    // The pointer leads into m_marks, so use it before the next delta token is issued.
    auto it = m_marks.constFind(deltaToken);
    return it == m_marks.constEnd() ? nullptr : &*it;
}

void DeltaStore::expireAll(ExpiryMode mode)
{
    for (auto &position : m_rounds)
        position.round->expired = mode;
    for (auto &mark : m_marks)
        mark.expired = mode;
}

} // namespace GraphSim
