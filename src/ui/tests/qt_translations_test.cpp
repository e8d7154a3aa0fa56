// Qt's own texts in Japanese: the buttons of the message boxes and the save dialog's overwrite
// question, from the translations Qt ships.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "ui/QtTranslations.h"
#include "ui/tests/UiTestSupport.h"

namespace edi::ui {
namespace {

TEST(QtTranslations, MessageBoxButtonsAndTheOverwriteQuestionReadInJapanese) {
  QTranslator* japanese = InstallQtJapanese(*QCoreApplication::instance());
  ASSERT_NE(japanese, nullptr) << "Qt's translations (qt6-translations-l10n) are not installed";

  QMessageBox box;
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QString::fromUtf8("はい(&Y)"));
  EXPECT_EQ(box.button(QMessageBox::No)->text(), QString::fromUtf8("いいえ(&N)"));
  const QString overwrite =
      QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?");
  EXPECT_TRUE(overwrite.contains(QString::fromUtf8("置き換え")) || overwrite.contains(QString::fromUtf8("上書き")))
      << overwrite.toStdString();
  EXPECT_NE(QCoreApplication::translate("QFileDialog", "Save As"), "Save As");

  // The other screen tests of this program see Qt's texts as they were.
  QCoreApplication::removeTranslator(japanese);
  delete japanese;
  QMessageBox english;
  english.setStandardButtons(QMessageBox::Yes);
  EXPECT_EQ(english.button(QMessageBox::Yes)->text(), "&Yes");
}

}  // namespace
}  // namespace edi::ui
