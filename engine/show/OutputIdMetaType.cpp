#include "engine/show/OutputIdMetaType.h"

namespace show {

void registerOutputIdMetaType()
{
    qRegisterMetaType<ctl::OutputId>("ctl::OutputId");
}

} // namespace show
