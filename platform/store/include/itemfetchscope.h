#pragma once

#include "strova_store_export.h"

#include <QByteArray>
#include <QSet>
#include <QSharedDataPointer>

namespace Strova
{

class ItemFetchScopePrivate;

/**
 * What an item fetch delivers.
 *
 * By default: no payload, all attributes, flags, tags, remote identifiers,
 * modification times, and a parent that carries its identifier and remote
 * identifier.
 *
 * Payload parts: "RFC822" (or the full payload) is the whole stored payload;
 * "HEAD" is the header block of a message payload (up to the first empty
 * line). Other part names give the full payload.
 */
class STROVA_STORE_EXPORT ItemFetchScope
{
public:
    enum AncestorRetrieval {
        None,   ///< the parent carries its identifier and remote identifier
        Parent, ///< the parent collection is filled (without its own parent)
        All,    ///< the whole chain up to the root is filled
    };

    /** The part name of the full payload. */
    static const char FullPayload[];
    /** The part name of a message's header block. */
    static const char HeaderPart[];

    ItemFetchScope();
    ItemFetchScope(const ItemFetchScope &other);
    ItemFetchScope &operator=(const ItemFetchScope &other);
    ~ItemFetchScope();

    bool fullPayload() const;
    void fetchFullPayload(bool fetch = true);
    QSet<QByteArray> payloadParts() const;
    void fetchPayloadPart(const QByteArray &part, bool fetch = true);
    /** True when any payload (full or a part) is asked for. */
    bool fetchesPayload() const;

    bool allAttributes() const;
    void fetchAllAttributes(bool fetch = true);
    QSet<QByteArray> attributes() const;
    void fetchAttribute(const QByteArray &type, bool fetch = true);
    template<typename T>
    void fetchAttribute(bool fetch = true)
    {
        fetchAttribute(T().type(), fetch);
    }

    AncestorRetrieval ancestorRetrieval() const;
    void setAncestorRetrieval(AncestorRetrieval retrieval);

    bool fetchModificationTime() const;
    void setFetchModificationTime(bool fetch);

    bool fetchRemoteIdentification() const;
    void setFetchRemoteIdentification(bool fetch);

    bool fetchTags() const;
    void setFetchTags(bool fetch);

    bool fetchFlags() const;
    void setFetchFlags(bool fetch);

    /** Whether nothing at all is asked for beyond identifiers. */
    bool isEmpty() const;

private:
    QSharedDataPointer<ItemFetchScopePrivate> d;
};

} // namespace Strova
