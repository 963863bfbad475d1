/*
 * Defines the vCard reader's logging category; debug messages are off by default.
 */
#include "cardfilelogging.h"

Q_LOGGING_CATEGORY(CARDFILE_LOG, "org.vesk.pim.cardfile", QtInfoMsg)
