#include "modules/outputs/models/OutputKindRegistry.h"

#include <utility>

void OutputKindRegistry::registerKind(OutputKind kind, OutputKindDescriptor descriptor)
{
    for (Entry &entry : m_entries) {
        if (entry.kind == kind) {
            entry.descriptor = std::move(descriptor);
            return;
        }
    }
    m_entries.push_back(Entry{kind, std::move(descriptor)});
}

const OutputKindDescriptor *OutputKindRegistry::descriptor(OutputKind kind) const
{
    for (const Entry &entry : m_entries) {
        if (entry.kind == kind)
            return &entry.descriptor;
    }
    return nullptr;
}

QList<OutputKind> OutputKindRegistry::kinds() const
{
    QList<OutputKind> kinds;
    for (const Entry &entry : m_entries)
        kinds.append(entry.kind);
    return kinds;
}
