#pragma once

#include "modules/outputs/models/OutputKind.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <deque>
#include <functional>

class PhysicalOutput;

// What the user interface says about one kind of output.
struct OutputKindDescriptor
{
    QString name;
    QString presentText;
    QString absentText;
    std::function<QString(const PhysicalOutput &)> describeAddress;
    // The leg health of the output, in its variant-map form.
    std::function<QVariantMap(const QString &outputId)> health;
};

// The descriptors of the output kinds, one per kind in the order of first
// registration. Filled during start-up and read only afterwards; a
// descriptor's address stays valid for the registry's life.
class OutputKindRegistry
{
public:
    struct Entry
    {
        OutputKind kind;
        OutputKindDescriptor descriptor;
    };

    // A kind registered again keeps its place and takes the new descriptor.
    void registerKind(OutputKind kind, OutputKindDescriptor descriptor);
    // Null for a kind not registered.
    const OutputKindDescriptor *descriptor(OutputKind kind) const;
    QList<OutputKind> kinds() const;

private:
    // A deque never moves its elements when it grows at the end.
    std::deque<Entry> m_entries;
};
