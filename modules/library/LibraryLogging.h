#pragma once

#include <QLoggingCategory>

// The library's connections and the statements on the playability columns.
Q_DECLARE_LOGGING_CATEGORY(svlLibraryDatabase)
// The library's record classes and, later, its list models and view models.
Q_DECLARE_LOGGING_CATEGORY(svlLibraryModel)
