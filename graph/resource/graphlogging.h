#pragma once

#include <QLoggingCategory>

// The agent's own work.
Q_DECLARE_LOGGING_CATEGORY(GRAPH_LOG)
// The HTTP traffic with the Graph service.
Q_DECLARE_LOGGING_CATEGORY(GRAPH_CLIENT_LOG)
