#pragma once

#include <QLoggingCategory>

// The library's connections and the statements on the playability columns.
Q_DECLARE_LOGGING_CATEGORY(svlLibraryDatabase)
// The media library manager.
Q_DECLARE_LOGGING_CATEGORY(svlLibraryManager)
// The library's record classes and, later, its list models and view models.
Q_DECLARE_LOGGING_CATEGORY(svlLibraryModel)
// The library's background work: walking, importing, pruning, jobs.
Q_DECLARE_LOGGING_CATEGORY(svlLibraryScanner)
// Analysis messages of the library.
Q_DECLARE_LOGGING_CATEGORY(svlLibraryAnalysis)
