#pragma once

#include <QtGlobal>

namespace Strova
{

class Collection;
class Item;

/** What the store's jobs read from the entities beyond their public interface. */
class StoreAccess
{
public:
    enum ItemField : quint32 {
        ItemRemoteId = 0x1,
        ItemRemoteRevision = 0x2,
        ItemMimeType = 0x4,
        ItemFlags = 0x8,
        ItemTags = 0x10,
    };
    enum CollectionField : quint32 {
        CollectionRemoteId = 0x1,
        CollectionRemoteRevision = 0x2,
        CollectionName = 0x4,
        CollectionMimeTypes = 0x8,
        CollectionRights = 0x10,
    };
    /** The fields set since construction or the last fetch. */
    static quint32 changedFields(const Item &item);
    static quint32 changedFields(const Collection &collection);
};

} // namespace Strova
