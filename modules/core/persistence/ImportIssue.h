#pragma once

#include <QString>

// One problem met while saving, loading or importing, kept so an import can
// report what it changed. The action says what was done ("cleared",
// "dropped", "merged", "unreadable", "reassigned", "conflict").
struct ImportIssue
{
    QString kind;   // the area that saved the object carrying the reference
    QString id;     // that object's id
    QString field;  // which of its references, as the area names it
    QString action;

    friend bool operator==(const ImportIssue &, const ImportIssue &) = default;
};
