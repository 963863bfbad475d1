/*
 * Defines the two logging categories the agent writes to.
 */
#include "graphlogging.h"

// Debug output stays off unless logging rules enable it.
Q_LOGGING_CATEGORY(GRAPH_LOG, "org.vesk.pim.graph", QtInfoMsg)
Q_LOGGING_CATEGORY(GRAPH_CLIENT_LOG, "org.vesk.pim.graph.client", QtInfoMsg)
