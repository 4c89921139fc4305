#include "modules/library/LibraryLogging.h"

Q_LOGGING_CATEGORY(svlLibraryDatabase, "svl.library.database", QtDebugMsg)
Q_LOGGING_CATEGORY(svlLibraryModel, "svl.library.model", QtDebugMsg)
