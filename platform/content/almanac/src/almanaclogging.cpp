/*
 * Defines the almanac logging category, which shows info messages and above by default.
 */
#include "almanaclogging.h"

Q_LOGGING_CATEGORY(ALMANAC_LOG, "org.vesk.pim.almanac", QtInfoMsg)
