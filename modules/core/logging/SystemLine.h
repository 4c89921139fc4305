#pragma once

#include <QString>

// The installation in one line, "Halvorix <version> · <OS>", followed by
// " · <processor>" when the processor is known. Heads the support text and
// the General page.
QString formatSystemLine(const QString &version, const QString &osName, const QString &processorName);
