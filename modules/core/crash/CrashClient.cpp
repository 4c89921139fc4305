#include "modules/core/crash/CrashClient.h"

CrashClient::~CrashClient() = default;
