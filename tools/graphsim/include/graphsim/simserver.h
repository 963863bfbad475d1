#pragma once

#include "graphsim/faultrule.h"
#include "graphsim/journalentry.h"
#include "graphsim/mailbox.h"

#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QUrl>

#include <functional>
#include <memory>

class QTcpServer;

namespace GraphSim {

class HttpConnection;
class GraphApi;
class DeltaStore;
struct HttpRequest;
struct HttpResponse;

/// How a delta or skip token that was expired on purpose is refused.
enum class ExpiryMode {
    Gone,                 ///< HTTP 410, code "resyncRequired"
    SyncStateNotFound,    ///< HTTP 400, code "syncStateNotFound"
    InvalidSyncStateData, ///< HTTP 400, code "ErrorInvalidSyncStateData"
};

/// A Microsoft Graph v1.0 simulator listening on 127.0.0.1. The service root
/// is serviceRoot() ("http://127.0.0.1:<port>/v1.0"). Tests drive it in-process:
/// change the mailbox, script faults, expire delta tokens and read the journal.
class SimServer : public QObject
{
    Q_OBJECT
public:
    explicit SimServer(QObject *parent = nullptr);
    ~SimServer() override;

    /// Listens on 127.0.0.1 (never on other interfaces); port 0 picks a free one.
    bool listen(quint16 port = 0);
    quint16 port() const;
    QUrl serviceRoot() const;
    /// Base used in "@odata.nextLink" and "@odata.deltaLink" (e.g. a proxy in
    /// front of the simulator); by default the address the client used. A URL
    /// without a path gets "/v1.0" appended; one with a path ("/" included) is
    /// taken as the service root itself.
    void setPublicBaseUrl(const QUrl &base);
    QUrl publicBaseUrl() const { return m_publicBase; }

    Mailbox *mailbox() { return &m_mailbox; }

    // Authentication
    void addAccessToken(const QString &token);
    void revokeAccessToken(const QString &token);
    /// Accepts further tokens, e.g. those issued by a test's OAuth server.
    void setTokenValidator(std::function<bool(const QString &)> validator);

    // Faults
    void addFault(const FaultRule &rule);
    void clearFaults();
    /// Rules that still have requests left to apply to.
    int activeFaults() const;
    /// Every delta and skip token handed out so far is refused from now on.
    void expireDeltaTokens(ExpiryMode mode);
    /// translateExchangeIds answers 400 for any request that holds this id.
    void markIdBad(const QString &id);

    // Behaviour options
    /// Updated messages come back in incremental delta rounds as change
    /// notices: id and changed fields only, no envelope.
    void setChangeNoticesForUpdates(bool on);
    /// Every object changed since the last round appears twice in a round.
    void setRepeatChangesInRound(bool on);
    /// Batch answers come in a shuffled order (default on); off: reversed.
    void setShuffleBatchResponses(bool on);
    /// Page size of listings and delta pages without $top or odata.maxpagesize (default 10).
    void setDefaultPageSize(int size);
    /// Concurrent requests one mailbox takes before it answers 429
    /// "ApplicationThrottled" (default 4, as the service; 0 turns the model off).
    /// A request is concurrent while its answer is pending (held by a delay or
    /// hang rule); a "$batch" counts min(4, its mailbox requests).
    void setMailboxConcurrencyLimit(int limit);
    int mailboxConcurrencyLimit() const { return m_concurrencyLimit; }
    /// Mailbox requests whose answers are pending now.
    int pendingMailboxRequests() const { return m_pending; }
    /// Enables the control endpoints below "/_graphsim" (default off).
    void setControlEnabled(bool on);

    // Journal
    QList<JournalEntry> journal() const { return m_journal; }
    void clearJournal() { m_journal.clear(); }

Q_SIGNALS:
    /// A request was answered (or, for a hanging one, taken).
    void requestHandled(const GraphSim::JournalEntry &entry);

private:
    friend class HttpConnection;
    friend class GraphApi;
    void onNewConnection();
    void handle(HttpConnection *connection, const HttpRequest &request);
    /// Sends an answer (after `delayMs`, shaped by `action`); `slots` mailbox
    /// slots stay taken until it is sent (for a hanging answer: until the
    /// client closes the connection).
    void respond(HttpConnection *connection, int journalIndex, HttpResponse response, int delayMs, FaultRule::Action action,
                 const QByteArray &clientRequestId = {}, int slots = 0);
    HttpResponse handleControl(const HttpRequest &request);
    HttpResponse controlMailboxChange(const QByteArray &method, const QString &path, const QJsonObject &body);
    bool authorised(const QByteArray &authorization, HttpResponse *refusal) const;
    /// The fault that applies to one request, if any (its counters advance).
    const FaultRule *takeFault(const QByteArray &method, const QString &path, bool inBatch);
    int journalRequest(JournalEntry entry);
    void finishJournal(int index, int status);

    QTcpServer *m_tcp = nullptr;
    Mailbox m_mailbox;
    std::unique_ptr<DeltaStore> m_delta;
    std::unique_ptr<GraphApi> m_api;
    QSet<QString> m_tokens;
    QSet<QString> m_revoked;
    std::function<bool(const QString &)> m_validator;
    struct ActiveRule { FaultRule rule; int seen = 0; int applied = 0; };
    QList<ActiveRule> m_faults;
    QList<JournalEntry> m_journal;
    QUrl m_publicBase;
    int m_nextConnection = 1;
    bool m_control = false;
    int m_concurrencyLimit = 4;
    int m_pending = 0;
};

} // namespace GraphSim
