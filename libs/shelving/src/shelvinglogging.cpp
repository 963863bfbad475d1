/*
 * Defines the library's logging category; debug messages are off by default.
 */
#include "shelvinglogging.h"

Q_LOGGING_CATEGORY(SHELVING_LOG, "org.vesk.pim.shelving", QtInfoMsg)
