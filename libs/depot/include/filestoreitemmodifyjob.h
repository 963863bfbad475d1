#pragma once

#include "filestorejob.h"

#include <item.h>

#include <QByteArray>
#include <QSet>

namespace Strova::FileStore
{

class ItemModifyJobPrivate;

/**
 * Stores the changes of @c item; the store answers with the modified item.
 * ignorePayload() asks the store to leave the stored payload alone, parts()
 * names the payload parts that changed (empty: all of them).
 */
class DEPOT_EXPORT ItemModifyJob : public Job
{
    Q_OBJECT
    friend class AbstractJobSession;

public:
    ItemModifyJob(const Strova::Item &item, AbstractJobSession *session);
    ~ItemModifyJob() override;

    Strova::Item item() const;

    bool ignorePayload() const;
    void setIgnorePayload(bool ignorePayload);

    QSet<QByteArray> parts() const;
    void setParts(const QSet<QByteArray> &parts);

    bool accept(Visitor *visitor) override;

private:
    void handleItemModified(const Strova::Item &item);

    std::unique_ptr<ItemModifyJobPrivate> d;
};

} // namespace Strova::FileStore
