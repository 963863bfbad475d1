/*
 * Defines the logging category; by default it lets info and more severe messages through and drops
 * debug output.
 */
#include "mimeformlogging.h"

Q_LOGGING_CATEGORY(MIMEFORM_LOG, "org.vesk.pim.mimeform", QtInfoMsg)
