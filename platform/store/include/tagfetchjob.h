/*
 * Declares a store job that lists tags: it overrides execute() to work within a StoreTransaction
 * and states through writes() that it changes nothing.
 */
#pragma once

#include "storejob.h"
#include "strova_store_export.h"
#include "tag.h"

namespace Strova
{

/** Lists every tag of the store. */
class STROVA_STORE_EXPORT TagFetchJob : public StoreJob
{
    Q_OBJECT
public:
    explicit TagFetchJob(QObject *parent = nullptr);
    ~TagFetchJob() override;

    Tag::List tags() const;

protected:
    bool execute(StoreTransaction &transaction) override;
    bool writes() const override
    {
        return false;
    }

private:
    Tag::List m_tags;
};

} // namespace Strova
