#pragma once

#include <QLoggingCategory>

// Debug lines about the index files.
Q_DECLARE_LOGGING_CATEGORY(OLDINDEX_LOG)
// Warnings about damaged or unusual index files.
Q_DECLARE_LOGGING_CATEGORY(OLDINDEX_RESOURCE_LOG)
