#pragma once

#include "session.h"
#include "storedatabase_p.h"

#include <memory>

namespace Strova
{

class SessionPrivate
{
public:
    QString resource;
    QString path;
    std::shared_ptr<StoreDatabase> db;
    QString errorText;
};

class StoreAccessSession
{
public:
    /** The open database of a session; null with the session's errorText() when it cannot be opened. */
    static StoreDatabase *database(Session *session);
};

} // namespace Strova
