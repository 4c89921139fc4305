#include "modules/outputs/models/OutputLeadSource.h"

OutputLeadSource::~OutputLeadSource() = default;
