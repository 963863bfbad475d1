#pragma once

#include "storejob.h"
#include "strova_store_export.h"
#include "tag.h"

namespace Strova
{

class TagCreateJobPrivate;

/** Creates a tag; with setMergeIfExisting(true) a tag of the same gid is returned instead of failing. */
class STROVA_STORE_EXPORT TagCreateJob : public StoreJob
{
    Q_OBJECT
public:
    explicit TagCreateJob(const Tag &tag, QObject *parent = nullptr);
    ~TagCreateJob() override;

    void setMergeIfExisting(bool merge);
    Tag tag() const;

protected:
    bool execute(StoreTransaction &transaction) override;

private:
    std::unique_ptr<TagCreateJobPrivate> d;
};

} // namespace Strova
