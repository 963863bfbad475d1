/*
 * Reads and edits the rows of the agents table in a session's store. Each public method first
 * resolves the database through a local helper and gives up with an empty or false result when
 * there is none. Listing, finding, adding and renaming are single statements; removal runs in an
 * explicit transaction because it also deletes the data kept for that agent. Error texts are
 * written only when the caller passes a pointer.
 */
#include "agentinstancerecords.h"

#include "i18n.h"
#include "session.h"
#include "session_p.h"
#include "storetransaction_p.h"

namespace Strova
{

namespace
{
const char domain[] = "strova_store";

StoreDatabase *database(Session *session, QString *errorText)
{
    // A null session stands for the default one, and the error text below is then read from that
    // same session.
    if (!session) {
        session = Session::defaultSession();
    }
    StoreDatabase *db = StoreAccessSession::database(session);
    if (!db && errorText) {
        *errorText = session->errorText();
    }
    return db;
}
} // namespace

QList<AgentInstanceRecord> AgentInstanceRecords::list(Session *session, QString *errorText)
{
    QList<AgentInstanceRecord> records;
    StoreDatabase *db = database(session, errorText);
    if (!db) {
        return records;
    }
    Statement s = db->prepare("SELECT identifier, type, name FROM agents ORDER BY identifier");
    while (s.next()) {
        records.append({s.text(0), s.text(1), s.text(2)});
    }
    // The loop ends in the same way after the last row and on an error, so the error text is
    // looked at afterwards. Rows read up to then are still returned.
    if (!db->errorText().isEmpty() && errorText) {
        *errorText = db->errorText();
    }
    return records;
}

AgentInstanceRecord AgentInstanceRecords::find(Session *session, const QString &identifier, QString *errorText)
{
    StoreDatabase *db = database(session, errorText);
    if (!db) {
        return {};
    }
    Statement s = db->prepare("SELECT identifier, type, name FROM agents WHERE identifier=?");
    s.bind(1, identifier);
    if (s.next()) {
        return {s.text(0), s.text(1), s.text(2)};
    }
    if (errorText) {
        *errorText = i18nd(domain, "There is no agent instance \"%1\".", identifier);
    }
    return {};
}

bool AgentInstanceRecords::add(Session *session, const AgentInstanceRecord &record, QString *errorText)
{
    StoreDatabase *db = database(session, errorText);
    if (!db) {
        return false;
    }
    // The name may be empty; the identifier and the type may not.
    if (record.identifier.isEmpty() || record.type.isEmpty()) {
        if (errorText) {
            *errorText = i18nd(domain, "An agent instance needs an identifier and a type.");
        }
        return false;
    }
    Statement s = db->prepare("INSERT INTO agents(identifier, type, name) VALUES(?,?,?)");
    s.bind(1, record.identifier).bind(2, record.type).bind(3, record.name);
    if (!s.exec()) {
        if (errorText) {
            *errorText = i18nd(domain, "Cannot add the agent instance \"%1\": %2", record.identifier, db->errorText());
        }
        return false;
    }
    return true;
}

bool AgentInstanceRecords::rename(Session *session, const QString &identifier, const QString &name, QString *errorText)
{
    StoreDatabase *db = database(session, errorText);
    if (!db) {
        return false;
    }
    Statement s = db->prepare("UPDATE agents SET name=? WHERE identifier=?");
    s.bind(1, name).bind(2, identifier);
    if (!s.exec()) {
        if (errorText) {
            *errorText = db->errorText();
        }
        return false;
    }
    // An UPDATE that matches no row still succeeds, so the number of changed rows is what reveals
    // an unknown identifier.
    if (db->changes() == 0) {
        if (errorText) {
            *errorText = i18nd(domain, "There is no agent instance \"%1\".", identifier);
        }
        return false;
    }
    return true;
}

bool AgentInstanceRecords::remove(Session *session, const QString &identifier, QString *errorText)
{
    StoreDatabase *db = database(session, errorText);
    if (!db) {
        return false;
    }
    if (!db->begin(true)) {
        if (errorText) {
            *errorText = db->errorText();
        }
        return false;
    }
    // The agent row and its resource data go together: if either step fails, both are rolled back.
    // Unlike rename(), an identifier without a row is no error here.
    StoreTransaction t(db, identifier);
    Statement s = db->prepare("DELETE FROM agents WHERE identifier=?");
    s.bind(1, identifier);
    if (!s.exec() || !t.removeResourceData(identifier)) {
        if (errorText) {
            *errorText = t.errorText();
        }
        db->rollback();
        return false;
    }
    return db->commit();
}

} // namespace Strova
