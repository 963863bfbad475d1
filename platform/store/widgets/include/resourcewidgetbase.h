#pragma once

#include "resourcebase.h"
#include "strova_storewidgets_export.h"

namespace Strova
{

/** A resource whose process has a widget application (for dialogs it may show). */
class STROVA_STOREWIDGETS_EXPORT ResourceWidgetBase : public ResourceBase
{
    Q_OBJECT
public:
    ~ResourceWidgetBase() override;

    template<typename T>
    static int init(int &argc, char **argv)
    {
        return ResourceBase::init<T>(argc, argv);
    }

protected:
    explicit ResourceWidgetBase(const QString &identifier);
};

} // namespace Strova
