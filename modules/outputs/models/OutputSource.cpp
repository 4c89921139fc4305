#include "modules/outputs/models/OutputSource.h"

OutputSource::~OutputSource() = default;
