// Qt's own Japanese texts loaded into the application.
#include "ui/QtTranslations.h"

#include <QLibraryInfo>
#include <QTranslator>

namespace edi::ui {

QString InstallQtJapanese(QCoreApplication& app) {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  auto* translator = new QTranslator(&app);
  if (!translator->load(QStringLiteral("qtbase_ja"), folder)) {
    delete translator;
    return {};
  }
  QCoreApplication::installTranslator(translator);
  return translator->filePath();
}

}  // namespace edi::ui
