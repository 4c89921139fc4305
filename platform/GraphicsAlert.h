#pragma once

#include <QString>
#include <QUrl>

class QQmlEngine;

// The blocking stop alert shown when the graphics device failed.
//
// With a display, the alert document is shown as a modal window and this
// call returns once the operator has pressed its button (a nested event loop
// runs meanwhile). Without a display (offscreen or headless) nobody could
// answer, so it returns false at once and the caller logs instead; it also
// returns false, with the reason in `error`, when the document cannot open.
bool showGraphicsAlert(QQmlEngine *engine, const QUrl &document, const QString &header,
                       const QString &message, QString *error = nullptr);

// Whether windows shown by this process can be seen by an operator.
bool hasDisplay();
