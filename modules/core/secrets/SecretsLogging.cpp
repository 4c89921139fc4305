#include "modules/core/secrets/SecretsLogging.h"

Q_LOGGING_CATEGORY(svlCoreSecrets, "svl.core.secrets", QtDebugMsg)
