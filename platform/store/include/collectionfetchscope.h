#pragma once

#include "strova_store_export.h"

#include <QByteArray>
#include <QSet>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>

namespace Strova
{

class CollectionFetchScopePrivate;

/**
 * What a collection fetch delivers and which collections it lists.
 *
 * By default every attribute is delivered, parents carry only their
 * identifier and remote identifier, and collections of all agents are listed.
 */
class STROVA_STORE_EXPORT CollectionFetchScope
{
public:
    enum AncestorRetrieval {
        None,   ///< the parent carries its identifier only
        Parent, ///< the parent is filled (without its own parent)
        All,    ///< the whole chain up to the root is filled
    };

    CollectionFetchScope();
    CollectionFetchScope(const CollectionFetchScope &other);
    CollectionFetchScope &operator=(const CollectionFetchScope &other);
    ~CollectionFetchScope();

    AncestorRetrieval ancestorRetrieval() const;
    void setAncestorRetrieval(AncestorRetrieval retrieval);

    /** Only collections of this agent (empty: all). */
    QString resource() const;
    void setResource(const QString &identifier);

    /** Only collections whose content MIME types share one of these (empty: all). */
    QStringList contentMimeTypes() const;
    void setContentMimeTypes(const QStringList &mimeTypes);

    /** With false, only the types asked for with fetchAttribute() are delivered. */
    bool allAttributes() const;
    void fetchAllAttributes(bool fetch = true);
    QSet<QByteArray> attributes() const;
    void fetchAttribute(const QByteArray &type, bool fetch = true);
    template<typename T>
    void fetchAttribute(bool fetch = true)
    {
        fetchAttribute(T().type(), fetch);
    }

private:
    QSharedDataPointer<CollectionFetchScopePrivate> d;
};

} // namespace Strova
