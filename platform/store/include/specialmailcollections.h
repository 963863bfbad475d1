#pragma once

#include "collection.h"
#include "strova_store_export.h"

#include <QByteArray>

namespace Strova
{

/**
 * The registry of special mail folders: each resource may mark one of its
 * collections as its inbox, outbox, sent mail, trash, drafts, templates or
 * spam folder. The mark is a SpecialCollectionAttribute holding the type's
 * tag; the numeric values of Type are fixed.
 */
class STROVA_STORE_EXPORT SpecialMailCollections
{
public:
    enum Type {
        Invalid = -1,
        Root = 0,
        Inbox = 1,
        Outbox = 2,
        SentMail = 3,
        Trash = 4,
        Drafts = 5,
        Templates = 6,
        Spam = 7,
        LastType,
    };

    /** "inbox", "outbox", "sent-mail", "trash", "drafts", "templates", "spam", "local-mail" for Root; empty for Invalid. */
    static QByteArray typeToName(Type type);
    /** The type of a tag; Invalid for an unknown one. */
    static Type nameToType(const QByteArray &name);

    /** The special type a collection is marked with; Invalid when it has none. */
    static Type collectionType(const Collection &collection);
    /** Marks (a copy of) the collection with the type; Invalid removes the mark. Store it with a CollectionModifyJob. */
    static Collection markedAs(const Collection &collection, Type type);
};

} // namespace Strova
