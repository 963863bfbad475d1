#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace GraphSim {

/// One request as the simulator saw it. Bearer tokens are never recorded.
struct JournalEntry {
    int seq = 0;
    int connection = -1;        ///< connection number; -1 inside a batch
    QByteArray method;
    QString target;             ///< the request target as sent (path and query, still encoded); inside a batch the "url" member
    /// Decoded path from the server root, always with the "/v1.0" prefix:
    /// "/v1.0/me/messages" for a request on its own, inside a batch, and for
    /// one answered with a scripted fault alike.
    QString path;
    QString query;              ///< decoded query string
    QList<QByteArray> prefer;   ///< every Prefer header, in order
    QByteArray contentType;
    QByteArray body;
    bool hadAuthorization = false;
    int status = 0;             ///< 0 while unanswered (or for a request left hanging)
    int batchParent = -1;       ///< seq of the "$batch" request carrying this one
    QString batchId;            ///< "id" inside the batch
    QDateTime received;

    bool inBatch() const { return batchParent >= 0; }
    QJsonObject toJson() const;
};

} // namespace GraphSim
