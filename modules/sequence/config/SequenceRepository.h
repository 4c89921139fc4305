#pragma once

#include "modules/core/persistence/ImportIssue.h"

#include <QList>
#include <QSqlDatabase>

class SectionRoles;

// Maps sequences and the module-wide sequence settings to rows of arena.db.
// A short-lived value: make one over the arena connection per operation.
class SequenceRepository
{
public:
    // Section targets are translated through `roles` and reference problems
    // appended to `issues`; either may be null.
    SequenceRepository(QSqlDatabase db, const SectionRoles *roles, QList<ImportIssue> *issues);

    // Stores the default fade of new cues and sequences.
    bool saveDefaultFadeMs(int fadeMs);

private:
    QSqlDatabase m_db;
    [[maybe_unused]] const SectionRoles *m_roles = nullptr;
    [[maybe_unused]] QList<ImportIssue> *m_issues = nullptr;
};
