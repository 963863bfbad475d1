/*
 * Defines the library's log category; debug messages are off by default.
 */
#include "maildirlogging.h"

Q_LOGGING_CATEGORY(MAILDIR_LOG, "org.vesk.pim.libmaildir", QtInfoMsg)
