// Qt's own Japanese texts loaded into the application.
#include "ui/QtTranslations.h"

#include <QLibraryInfo>

namespace edi::ui {

QTranslator* InstallQtJapanese(QCoreApplication& app) {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  auto* translator = new QTranslator(&app);
  if (!translator->load(QStringLiteral("qtbase_ja"), folder)) {
    delete translator;
    return nullptr;
  }
  QCoreApplication::installTranslator(translator);
  return translator;
}

}  // namespace edi::ui
