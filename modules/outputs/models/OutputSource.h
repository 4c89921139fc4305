#pragma once

#include <QString>

class PhysicalOutput;

// Looks physical outputs up by id, for the objects whose legs point at them.
class OutputSource
{
public:
    virtual ~OutputSource();

    // Null for an empty or unknown id. Valid until the next change of that
    // output or of the list.
    virtual const PhysicalOutput *output(const QString &id) const = 0;
};
