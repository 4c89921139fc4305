#include "modules/core/composition/AppModule.h"

AppModule::~AppModule() = default;
