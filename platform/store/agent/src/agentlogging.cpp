/*
 * Defines the agents' log category; debug messages are off by default.
 */
#include "agentlogging.h"

Q_LOGGING_CATEGORY(STROVA_AGENT_LOG, "org.vesk.pim.agent", QtInfoMsg)
