#include "depotlogging.h"

Q_LOGGING_CATEGORY(FILESTORE_LOG, "org.vesk.pim.filestore", QtInfoMsg)
