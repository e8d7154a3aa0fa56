#pragma once
// Qt's own texts (the buttons of message boxes, the save dialog and its overwrite question) in
// Japanese, like the rest of the screens.
#include <QCoreApplication>
#include <QTranslator>

namespace edi::ui {

// Installs Qt's Japanese translations (qtbase_ja from Qt's translations folder) into the
// application, whatever the system's language. Returns the translator (owned by the application),
// or null when Qt's translations are not installed (the texts then stay in English).
QTranslator* InstallQtJapanese(QCoreApplication& app);

}  // namespace edi::ui
