#include "modules/sequence/config/SequenceRepository.h"

#include "modules/core/persistence/SqlExec.h"

SequenceRepository::SequenceRepository(QSqlDatabase db, const SectionRoles *roles, QList<ImportIssue> *issues)
    : m_db(std::move(db))
    , m_roles(roles)
    , m_issues(issues)
{
}

bool SequenceRepository::saveDefaultFadeMs(int fadeMs)
{
    return execBound(m_db,
                     QStringLiteral("INSERT INTO sequence_settings(id, default_fade_ms) VALUES(1, ?) "
                                    "ON CONFLICT(id) DO UPDATE SET default_fade_ms = excluded.default_fade_ms"),
                     {fadeMs});
}
