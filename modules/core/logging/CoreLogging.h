#pragma once

#include <QLoggingCategory>

// Start-up, store and configuration code.
Q_DECLARE_LOGGING_CATEGORY(svlCoreConfig)
// Engine fault reports of the composition root.
Q_DECLARE_LOGGING_CATEGORY(svlCoreError)
