#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <unordered_map>
#include <vector>

namespace GraphSim {

/// The two id forms Outlook objects have; To Do objects have one form only.
enum class IdForm { Rest, Immutable };

/// The alphabet of the ids: the URL-safe Base64 one ("-", "_", "=" padding) the
/// service normally uses, or the standard one ("+", "/", "="), which real
/// accounts have been seen to use too. Every id of either style holds both
/// special characters of its alphabet and ends in "==".
enum class IdStyle { UrlSafe, Base64 };

enum class Kind : quint8 {
    MailFolder = 1,
    Message,
    Calendar,
    Event,
    ContactFolder,
    Contact,
    TodoList,
    Task,
};

/// One object of the simulated mailbox. `props` holds the Graph properties the
/// object stores itself; ids, parent ids, counts and time stamps are computed
/// when the object is written out.
struct Entity {
    quint64 key = 0;
    Kind kind = Kind::Message;
    quint64 restSerial = 0;
    quint64 immutableSerial = 0;
    quint64 parent = 0; // containing folder, calendar, contact folder or list; parent folder for folders
    QJsonObject props;
    QByteArray mime;          // messages: the MIME source; empty means "build it from the envelope"
    QByteArray photo;         // contacts
    QByteArray photoType;     // contacts, e.g. "image/jpeg"
    QString wellKnownName;    // folders and the default calendar, contact folder and list
    QDateTime created;
    QDateTime modified;
    quint64 version = 1;      // bumps on each change; feeds changeKey and etag

    /// `props` as compact JSON, and where each member ("name":value) stands in
    /// it; the mailbox keeps them in step with `props`. Large pages are written
    /// from these without building JSON objects again.
    struct Member {
        quint32 start = 0;      // offset of the opening quote of the name
        quint32 length = 0;     // of the whole member
        quint32 nameLength = 0; // of the name, without quotes (names need no escapes)
    };
    QByteArray propsJson;
    std::vector<Member> members;
    mutable QString idText[2]; // the rest and immutable ids, once written
    /// Texts computed from `version` and the time stamps, kept while `version` stays.
    struct Texts {
        quint64 version = 0;
        QString etag, changeKey, created, modified;
    };
    mutable Texts texts;
};

/// One entry of a collection's change log.
struct Change {
    quint64 seq = 0;
    quint64 key = 0;
    bool removed = false;
    QStringList fields; // changed properties of an update; empty for creations
};

/// The in-memory account: mail folder tree with messages, calendars with
/// events, the default contacts folder with contacts, To Do lists with tasks.
/// Every change is appended to the change log of the collection it touches;
/// delta queries are answered from these logs.
class Mailbox
{
public:
    Mailbox();

    /// Builds the standard account: the folder root "msgfolderroot" with the
    /// well-known folders (outbox only when `withOutbox`), the default calendar,
    /// the default contacts folder and the default To Do list.
    void reset(bool withOutbox = true);

    /// Loads objects from a seed document (see README.md). Returns false with
    /// `error` set when the document is malformed; the mailbox is then reset.
    bool loadSeed(const QJsonObject &seed, QString *error);
    /// Adds one message given in the seed form (subject, from, to, cc, body,
    /// mime, flagged, ... as in README.md) to `folder`. Returns its key, or 0
    /// with `error` set when the description is invalid.
    quint64 addMessage(quint64 folder, const QJsonObject &seedMessage, QString *error);
    /// Adds generated objects: `messages` go into `folder` (a well-known name or a folder id).
    void generate(int messages, int events, int contacts, int tasks, const QString &folder = QStringLiteral("inbox"));

    // Look-ups
    const Entity *entity(quint64 key) const;
    /// Key of a folder given by well-known name (case-insensitive) or id; 0 when unknown.
    quint64 folderKey(const QString &nameOrId) const;
    quint64 rootFolderKey() const { return m_root; }
    quint64 defaultCalendarKey() const { return m_defaultCalendar; }
    quint64 contactFolderKey() const { return m_contactFolder; }
    quint64 defaultTodoListKey() const { return m_defaultList; }

    /// Key of the object an id of either form names (0 when none does).
    /// `malformed` is set when the string is not an id at all.
    quint64 keyForId(const QString &id, bool *malformed = nullptr) const;
    /// An object's id in `form`. Folders, calendars and the contacts folder have
    /// no immutable form: they answer their regular id for both.
    QString id(quint64 key, IdForm form) const;
    QString idOf(const Entity &e, IdForm form) const;
    /// The id a removed object had, for tombstones.
    QString removedId(quint64 key, IdForm form) const;
    /// translateExchangeIds: rest id to immutable id and back. Empty when `id` is not an id.
    QString translateId(const QString &id, IdForm from, IdForm to) const;

    /// Objects of a container, in creation order.
    QList<quint64> children(quint64 container, Kind kind) const;
    /// All mail folders below the root, parents before children.
    QList<quint64> folderTree() const;
    int childCount(quint64 container, Kind kind) const;

    // Changes. Every one is recorded in the change log of its collection.
    quint64 create(Kind kind, quint64 parent, const QJsonObject &props, const QByteArray &mime = {});
    /// Merges `patch` into the object's properties; records the changed keys.
    bool update(quint64 key, const QJsonObject &patch);
    /// Removes the object (folders, calendars and lists with their contents).
    bool remove(quint64 key);
    /// Moves a message (which gets new ids, and a new key, returned) or a
    /// folder (which keeps its ids) into `destination`.
    quint64 move(quint64 key, quint64 destination);
    bool setPhoto(quint64 key, const QByteArray &bytes, const QByteArray &type);
    /// A message's MIME source (built from its envelope when none was uploaded).
    QByteArray mimeOf(const Entity &e) const;

    /// The id style (default UrlSafe, or Base64 when GRAPHSIM_ID_STYLE=base64 is
    /// set). Changing it changes every id; ids of the other style are then unknown.
    void setIdStyle(IdStyle style);
    IdStyle idStyle() const { return m_idStyle; }
    /// Id of a message's attachment (its number in the message's MIME source).
    QString attachmentId(const Entity &message, int index) const;
    /// The number an attachment id names on `message`, or -1; `malformed` when it is no id at all.
    int attachmentIndex(const Entity &message, const QString &id, bool *malformed = nullptr) const;

    /// When true (the default, as the service), a moved message keeps its
    /// immutable id (only the rest id changes).
    void setImmutableIdsSurviveMove(bool on) { m_immutableSurvivesMove = on; }

    // Change logs
    quint64 currentSeq() const { return m_seq; }
    /// Collection keys: a folder's, calendar's, list's or contact folder's key for
    /// its items; `folderTreeCollection()` for the folder hierarchy.
    static constexpr quint64 folderTreeCollection() { return 0; }
    const std::vector<Change> &changeLog(quint64 collection) const;
    /// Whether `key` is still part of `collection` (it exists and lives there).
    bool inCollection(quint64 key, quint64 collection) const;

    /// Whether `name` (lower case) is one of the service's well-known folder names.
    static bool isWellKnownFolderName(const QString &name);
    static QString kindName(Kind kind);   // "message", "mailFolder", ...
    static QStringList knownProperties(Kind kind);
    static QStringList writableProperties(Kind kind);

private:
    quint64 add(Kind kind, quint64 parent, const QJsonObject &props, const QString &wellKnown = {});
    static void serialise(Entity &e);
    void record(quint64 collection, quint64 key, bool removed, const QStringList &fields = {});
    quint64 collectionOf(const Entity &e) const;
    void touchFolderCounts(quint64 folder);
    void removeOne(quint64 key);

    std::unordered_map<quint64, Entity> m_entities;
    std::map<std::pair<quint64, quint8>, std::map<quint64, bool>> m_children; // (container, kind) -> keys
    QHash<quint64, quint64> m_byRest;
    QHash<quint64, quint64> m_byImmutable;
    struct Gone { Kind kind; quint64 rest; quint64 immutable; };
    QHash<quint64, Gone> m_gone;
    std::unordered_map<quint64, std::vector<Change>> m_logs;
    quint64 m_nextKey = 1;
    quint64 m_nextSerial = 1000;
    quint64 m_seq = 0;
    quint64 m_root = 0;
    quint64 m_defaultCalendar = 0;
    quint64 m_contactFolder = 0;
    quint64 m_defaultList = 0;
    bool m_immutableSurvivesMove = true;
    IdStyle m_idStyle = IdStyle::UrlSafe;
    bool m_recording = true;
};

} // namespace GraphSim
