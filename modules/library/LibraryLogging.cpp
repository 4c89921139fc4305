#include "modules/library/LibraryLogging.h"

Q_LOGGING_CATEGORY(svlLibraryDatabase, "svl.library.database", QtDebugMsg)
Q_LOGGING_CATEGORY(svlLibraryManager, "svl.library.manager", QtDebugMsg)
Q_LOGGING_CATEGORY(svlLibraryModel, "svl.library.model", QtDebugMsg)
Q_LOGGING_CATEGORY(svlLibraryScanner, "svl.library.scanner", QtDebugMsg)
Q_LOGGING_CATEGORY(svlLibraryAnalysis, "svl.library.analysis", QtDebugMsg)
