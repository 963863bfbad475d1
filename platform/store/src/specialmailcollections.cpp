/*
 * Translates between mail folder roles and the names kept in a collection's
 * SpecialCollectionAttribute. One table serves both directions, so a role set by markedAs() reads
 * back through collectionType() as the same role.
 */
#include "specialmailcollections.h"

#include "specialcollectionattribute.h"

namespace Strova
{

namespace
{
struct TypeName {
    SpecialMailCollections::Type type;
    const char *name;
};
// These names end up in stored attributes: if one is changed, collections marked with the old name
// read back as Invalid.
constexpr TypeName typeNames[] = {
    {SpecialMailCollections::Root, "local-mail"},
    {SpecialMailCollections::Inbox, "inbox"},
    {SpecialMailCollections::Outbox, "outbox"},
    {SpecialMailCollections::SentMail, "sent-mail"},
    {SpecialMailCollections::Trash, "trash"},
    {SpecialMailCollections::Drafts, "drafts"},
    {SpecialMailCollections::Templates, "templates"},
    {SpecialMailCollections::Spam, "spam"},
};
} // namespace

QByteArray SpecialMailCollections::typeToName(Type type)
{
    for (const TypeName &entry : typeNames) {
        if (entry.type == type) {
            return QByteArray(entry.name);
        }
    }
    return QByteArray();
}

SpecialMailCollections::Type SpecialMailCollections::nameToType(const QByteArray &name)
{
    for (const TypeName &entry : typeNames) {
        if (name == entry.name) {
            return entry.type;
        }
    }
    return Invalid;
}

SpecialMailCollections::Type SpecialMailCollections::collectionType(const Collection &collection)
{
    const auto *attribute = collection.attribute<SpecialCollectionAttribute>();
    if (!attribute) {
        return Invalid;
    }
    return nameToType(attribute->collectionType());
}

Collection SpecialMailCollections::markedAs(const Collection &collection, Type type)
{
    Collection marked = collection;
    // A type without a table entry is handled like Invalid and clears the mark, so no attribute
    // with an empty name is added. Trash, for example, adds one holding "trash".
    if (type == Invalid || typeToName(type).isEmpty()) {
        marked.removeAttribute<SpecialCollectionAttribute>();
    } else {
        marked.addAttribute(new SpecialCollectionAttribute(typeToName(type)));
    }
    return marked;
}

} // namespace Strova
