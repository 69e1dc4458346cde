#pragma once

#include "modalscript.h"
#include "windowparts.h"

#include <QString>

#include <functional>

// The workflow as a user goes through it, through the real buttons and
// dialogs: the tests, the benchmark and the screenshot tool all drive the
// window this way.

// Chooses the template, the wheels folder and the output folder. False when
// a dialog was not answered as planned (script.report() says why).
bool chooseInputs(const WindowParts &parts, ModalScript &script, const QString &templatePath,
    const QString &wheels, const QString &output);

// Clicks "4- Lancer" and answers the summary, running whileOpen while it
// shows; returns what it showed (check script.done() afterwards).
SeenMessage runBatch(const WindowParts &parts, ModalScript &script,
    const std::function<void()> &whileOpen = std::function<void()>());
