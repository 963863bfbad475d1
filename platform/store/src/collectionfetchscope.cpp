/*
 * Carries the options of a collection fetch as a value. The fields sit in a QSharedData block, and
 * each setter changes one of them without touching the others.
 */
#include "collectionfetchscope.h"

#include <QSharedData>

namespace Strova
{

class CollectionFetchScopePrivate : public QSharedData
{
public:
    CollectionFetchScope::AncestorRetrieval ancestors = CollectionFetchScope::None;
    QString resource;
    QStringList mimeTypes;
    bool allAttributes = true;
    QSet<QByteArray> attributes;
};

CollectionFetchScope::CollectionFetchScope()
    : d(new CollectionFetchScopePrivate)
{
}

// Defaulted here, where CollectionFetchScopePrivate is complete, because copying and destroying
// the shared pointer need the full type.
CollectionFetchScope::CollectionFetchScope(const CollectionFetchScope &other) = default;
CollectionFetchScope &CollectionFetchScope::operator=(const CollectionFetchScope &other) = default;
CollectionFetchScope::~CollectionFetchScope() = default;

CollectionFetchScope::AncestorRetrieval CollectionFetchScope::ancestorRetrieval() const
{
    return d->ancestors;
}

void CollectionFetchScope::setAncestorRetrieval(AncestorRetrieval retrieval)
{
    d->ancestors = retrieval;
}

QString CollectionFetchScope::resource() const
{
    return d->resource;
}

void CollectionFetchScope::setResource(const QString &identifier)
{
    d->resource = identifier;
}

QStringList CollectionFetchScope::contentMimeTypes() const
{
    return d->mimeTypes;
}

void CollectionFetchScope::setContentMimeTypes(const QStringList &mimeTypes)
{
    d->mimeTypes = mimeTypes;
}

bool CollectionFetchScope::allAttributes() const
{
    return d->allAttributes;
}

void CollectionFetchScope::fetchAllAttributes(bool fetch)
{
    d->allAttributes = fetch;
}

QSet<QByteArray> CollectionFetchScope::attributes() const
{
    return d->attributes;
}

void CollectionFetchScope::fetchAttribute(const QByteArray &type, bool fetch)
{
    // Inserting a type twice or removing an absent one changes nothing. allAttributes stays as it
    // was: after one type is added to a new scope, allAttributes() is still true until
    // fetchAllAttributes(false) is called.
    if (fetch) {
        d->attributes.insert(type);
    } else {
        d->attributes.remove(type);
    }
}

} // namespace Strova
