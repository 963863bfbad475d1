#pragma once

#include "filestorejob.h"

#include <collection.h>
#include <item.h>

namespace Strova::FileStore
{

class ItemCreateJobPrivate;

/** Creates @c item in @c collection; the store answers with the created item. */
class DEPOT_EXPORT ItemCreateJob : public Job
{
    Q_OBJECT
    friend class AbstractJobSession;

public:
    ItemCreateJob(const Strova::Item &item, const Strova::Collection &collection, AbstractJobSession *session);
    ~ItemCreateJob() override;

    Strova::Item item() const;
    Strova::Collection collection() const;

    bool accept(Visitor *visitor) override;

private:
    void handleItemCreated(const Strova::Item &item);

    std::unique_ptr<ItemCreateJobPrivate> d;
};

} // namespace Strova::FileStore
