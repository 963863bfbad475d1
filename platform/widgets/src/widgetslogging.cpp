#include "widgetslogging.h"

Q_LOGGING_CATEGORY(STROVA_WIDGETS_LOG, "org.vesk.pim.widgets", QtInfoMsg)
