#include "graphresource.h"

#include <QtGlobal>

int main(int argc, char **argv)
{
    // An agent is started by the store, not restored by the desktop session.
    qunsetenv("SESSION_MANAGER");
    return Strova::ResourceWidgetBase::init<GraphResource>(argc, argv);
}
