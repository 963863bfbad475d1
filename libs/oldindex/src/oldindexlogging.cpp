/*
 * Defines the two logging categories with info as their lowest level, so debug lines stay off
 * until a filter rule enables them.
 */
#include "oldindexlogging.h"

Q_LOGGING_CATEGORY(OLDINDEX_LOG, "org.vesk.pim.mixedmaildir", QtInfoMsg)
Q_LOGGING_CATEGORY(OLDINDEX_RESOURCE_LOG, "org.vesk.pim.mixedmaildirresource", QtInfoMsg)
