/*
 * Carries the options of an item fetch as a value, kept in a shared private block. A new scope
 * asks for metadata and all attributes but no payload. Each setter changes one field, while
 * fetchesPayload() and isEmpty() combine several.
 */
#include "itemfetchscope.h"

#include <QSharedData>

namespace Strova
{

const char ItemFetchScope::FullPayload[] = "RFC822";
const char ItemFetchScope::HeaderPart[] = "HEAD";

class ItemFetchScopePrivate : public QSharedData
{
public:
    bool fullPayload = false;
    // Independent of fullPayload: switching the full payload off leaves the named parts selected.
    QSet<QByteArray> parts;
    bool allAttributes = true;
    QSet<QByteArray> attributes;
    ItemFetchScope::AncestorRetrieval ancestors = ItemFetchScope::None;
    bool modificationTime = true;
    bool remoteIdentification = true;
    bool tags = true;
    bool flags = true;
};

ItemFetchScope::ItemFetchScope()
    : d(new ItemFetchScopePrivate)
{
}

// These need the complete ItemFetchScopePrivate, so they are defaulted below its definition.
ItemFetchScope::ItemFetchScope(const ItemFetchScope &other) = default;
ItemFetchScope &ItemFetchScope::operator=(const ItemFetchScope &other) = default;
ItemFetchScope::~ItemFetchScope() = default;

bool ItemFetchScope::fullPayload() const
{
    return d->fullPayload;
}

void ItemFetchScope::fetchFullPayload(bool fetch)
{
    d->fullPayload = fetch;
}

QSet<QByteArray> ItemFetchScope::payloadParts() const
{
    return d->parts;
}

void ItemFetchScope::fetchPayloadPart(const QByteArray &part, bool fetch)
{
    if (fetch) {
        d->parts.insert(part);
    } else {
        d->parts.remove(part);
    }
}

bool ItemFetchScope::fetchesPayload() const
{
    // Either kind of request counts. After fetchPayloadPart(HeaderPart), fetchFullPayload(true)
    // and fetchFullPayload(false), the part is still listed and the answer remains true.
    return d->fullPayload || !d->parts.isEmpty();
}

bool ItemFetchScope::allAttributes() const
{
    return d->allAttributes;
}

void ItemFetchScope::fetchAllAttributes(bool fetch)
{
    d->allAttributes = fetch;
}

QSet<QByteArray> ItemFetchScope::attributes() const
{
    return d->attributes;
}

void ItemFetchScope::fetchAttribute(const QByteArray &type, bool fetch)
{
    // allAttributes isn't changed, so a new scope with one named type still reports
    // allAttributes() as true; a caller who wants that off also has to call
    // fetchAllAttributes(false).
    if (fetch) {
        d->attributes.insert(type);
    } else {
        d->attributes.remove(type);
    }
}

ItemFetchScope::AncestorRetrieval ItemFetchScope::ancestorRetrieval() const
{
    return d->ancestors;
}

void ItemFetchScope::setAncestorRetrieval(AncestorRetrieval retrieval)
{
    d->ancestors = retrieval;
}

bool ItemFetchScope::fetchModificationTime() const
{
    return d->modificationTime;
}

void ItemFetchScope::setFetchModificationTime(bool fetch)
{
    d->modificationTime = fetch;
}

bool ItemFetchScope::fetchRemoteIdentification() const
{
    return d->remoteIdentification;
}

void ItemFetchScope::setFetchRemoteIdentification(bool fetch)
{
    d->remoteIdentification = fetch;
}

bool ItemFetchScope::fetchTags() const
{
    return d->tags;
}

void ItemFetchScope::setFetchTags(bool fetch)
{
    d->tags = fetch;
}

bool ItemFetchScope::fetchFlags() const
{
    return d->flags;
}

void ItemFetchScope::setFetchFlags(bool fetch)
{
    d->flags = fetch;
}

bool ItemFetchScope::isEmpty() const
{
    // A new scope isn't empty, as attributes, modification time, tags and flags start switched on.
    // Those must be turned off, with no payload, attribute type or ancestors requested.
    return !fetchesPayload() && !d->allAttributes && d->attributes.isEmpty() && !d->modificationTime && !d->tags
        && !d->flags && d->ancestors == None;
}

} // namespace Strova
