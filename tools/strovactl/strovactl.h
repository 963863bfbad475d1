#pragma once

#include "collection.h"
#include "item.h"
#include "storejob.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QTextStream>

/**
 * The store's command line: agent instances and processes, synchronisation,
 * listing collections and items, payloads, local changes, settings pages and
 * sending. Each command returns the process exit code; output goes to stdout
 * as text or, with --json, as one JSON document; errors go to stderr.
 */
class StrovaCtl
{
public:
    StrovaCtl(const QStringList &arguments, bool json);

    int run();

    static QString usage();

private:
    int agentCommand();
    int syncCommand();
    int listCommand();
    int itemsCommand();
    int showCommand();
    int flagsCommand();
    int moveCommand();
    int deleteCommand();
    int addCommand();
    int collectionCommand();
    int sendCommand();
    int changesCommand();
    int configureAgent(const QString &identifier, bool accept);
    /** Waits until the agent is idle with no task; with failOnErrors, errors it reported meanwhile fail the wait. */
    int waitIdle(const QString &identifier, int timeoutSeconds, bool failOnErrors);
    bool fetchCollection(qint64 id, Strova::Collection *collection);
    /** Takes a collection identifier argument and fetches it; 0, or the exit code of the failure. */
    int takeCollection(Strova::Collection *collection);
    bool fetchItems(const QList<qint64> &ids, Strova::Item::List *items, bool payload = false);
    bool takeIds(QList<qint64> *ids, const QString &what);
    int runJob(Strova::StoreJob *job);

    int fail(const QString &message, int code = 1);
    int usageError(const QString &message);
    void print(const QJsonObject &json, const QString &text);

    QString takeOption(const QString &name, const QString &fallback = QString());
    QStringList takeOptions(const QString &name);
    bool takeFlag(const QString &name);
    bool takeId(qint64 *id, const QString &what);

    QJsonObject collectionJson(const Strova::Collection &collection) const;
    QJsonObject itemJson(const Strova::Item &item) const;

    QStringList m_args;
    bool m_json;
    QTextStream m_out;
    QTextStream m_err;
};
