#pragma once

class QCoreApplication;

// Loads the toolkit's own French strings (file dialogs, message box
// buttons), whatever the system's language: the tool speaks only French.
// Without the translation files installed, nothing changes. Returns whether
// they were found.
bool installToolkitTranslation(QCoreApplication *app);
