#pragma once

#include <QString>

// A new row identifier: a random UUID as 36 lower-case characters with
// hyphens and without braces. Ids made here never repeat, so rows copied
// between stores or venues keep them without clashing.
QString newId();
