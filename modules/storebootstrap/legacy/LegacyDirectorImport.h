#pragma once

class LegacyDocuments;
class QSqlDatabase;

// Carries the console's own settings from an older config.db into director.db
// once and records that with the setting "legacyImported". `db` is the
// director.db connection, inside the caller's write transaction; `documents`
// is null when there is no older config.db with documents. True means
// "legacyImported" was written and committed to the caller's transaction;
// false means nothing of this call remains and the import is retried at the
// next start.
bool importLegacyDirector(QSqlDatabase &db, const LegacyDocuments *documents);
