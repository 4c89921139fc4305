#include "modules/core/composition/ModuleHost.h"

#include "modules/core/composition/AppModule.h"

ModuleHost::ModuleHost(AppServices &services)
    : m_services(services)
{
}

ModuleHost::~ModuleHost()
{
    deinitAll();
    // Later modules may hold on to what earlier ones published, so they go
    // first.
    while (!m_entries.empty())
        m_entries.pop_back();
}

void ModuleHost::start(std::vector<std::unique_ptr<AppModule>> modules)
{
    const std::size_t first = m_entries.size();
    for (std::unique_ptr<AppModule> &module : modules) {
        if (module)
            m_entries.push_back(Entry{std::move(module), false});
    }
    for (std::size_t i = first; i < m_entries.size(); ++i)
        m_entries[i].module->registerServices(m_services);
    for (std::size_t i = first; i < m_entries.size(); ++i) {
        m_entries[i].module->init(m_services);
        m_entries[i].started = true;
    }
}

void ModuleHost::deinitAll()
{
    for (auto entry = m_entries.rbegin(); entry != m_entries.rend(); ++entry) {
        if (!entry->started)
            continue;
        entry->started = false;
        entry->module->deinit(m_services);
    }
}

QStringList ModuleHost::moduleNames() const
{
    QStringList names;
    names.reserve(qsizetype(m_entries.size()));
    for (const Entry &entry : m_entries)
        names << entry.module->name();
    return names;
}
