#pragma once

#include <QLoggingCategory>

// The secret store: keychain jobs and the sealed file.
Q_DECLARE_LOGGING_CATEGORY(svlCoreSecrets)
