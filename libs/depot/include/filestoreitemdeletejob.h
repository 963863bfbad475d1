#pragma once

#include "filestorejob.h"

#include <item.h>

namespace Strova::FileStore
{

class ItemDeleteJobPrivate;

/** Deletes @c item. The job gets no answer beyond its result. */
class DEPOT_EXPORT ItemDeleteJob : public Job
{
    Q_OBJECT
    friend class AbstractJobSession;

public:
    ItemDeleteJob(const Strova::Item &item, AbstractJobSession *session);
    ~ItemDeleteJob() override;

    Strova::Item item() const;

    bool accept(Visitor *visitor) override;

private:
    void handleItemDeleted(const Strova::Item &item);

    std::unique_ptr<ItemDeleteJobPrivate> d;
};

} // namespace Strova::FileStore
