/*
 * Defines the framework's logging category; debug messages are off by default.
 */
#include "frameworklogging.h"

Q_LOGGING_CATEGORY(STROVA_FRAMEWORK_LOG, "org.vesk.pim.framework", QtInfoMsg)
