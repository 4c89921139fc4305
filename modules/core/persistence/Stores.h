#pragma once

#include <QSqlDatabase>

class SectionRoles;

// The store handles every configuration manager and repository receives. A
// value: copies are handles to the same connections. A default one has
// invalid handles and no section roles.
struct Stores
{
    QSqlDatabase arena;
    QSqlDatabase director;
    // Set and cleared by the owner of the section roles, never by the
    // bootstrap; repositories that store section roles translate through it.
    const SectionRoles *sectionRoles = nullptr;
};
