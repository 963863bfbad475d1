/*
 * Forwards construction to ResourceBase and adds no behaviour of its own.
 */
#include "resourcewidgetbase.h"

namespace Strova
{

ResourceWidgetBase::ResourceWidgetBase(const QString &identifier)
    : ResourceBase(identifier)
{
}

ResourceWidgetBase::~ResourceWidgetBase() = default;

} // namespace Strova
