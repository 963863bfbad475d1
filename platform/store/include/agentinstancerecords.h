#pragma once

#include "strova_store_export.h"

#include <QList>
#include <QString>

namespace Strova
{

class Session;

/** One agent instance as the store knows it. */
struct STROVA_STORE_EXPORT AgentInstanceRecord {
    QString identifier;
    QString type;
    QString name;
    bool isValid() const
    {
        return !identifier.isEmpty();
    }
};

/**
 * The agent instances kept in the store: identifier, type and display name.
 * Small synchronous operations for the agent manager and the tools; each
 * returns false (or an invalid record) with errorText set on failure.
 */
class STROVA_STORE_EXPORT AgentInstanceRecords
{
public:
    static QList<AgentInstanceRecord> list(Session *session, QString *errorText = nullptr);
    static AgentInstanceRecord find(Session *session, const QString &identifier, QString *errorText = nullptr);
    static bool add(Session *session, const AgentInstanceRecord &record, QString *errorText = nullptr);
    static bool rename(Session *session, const QString &identifier, const QString &name, QString *errorText = nullptr);
    /** Removes the instance with its collections, items and queued changes. */
    static bool remove(Session *session, const QString &identifier, QString *errorText = nullptr);
};

} // namespace Strova
