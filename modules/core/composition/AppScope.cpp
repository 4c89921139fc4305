#include "modules/core/composition/AppScope.h"

namespace {

AppServices *s_current = nullptr;

} // namespace

AppServices *AppScope::services()
{
    return s_current;
}

AppScope::Bind::Bind(AppServices &services)
    : m_previous(s_current)
    , m_bound(&services)
{
    s_current = m_bound;
}

AppScope::Bind::~Bind()
{
    s_current = m_previous;
}
