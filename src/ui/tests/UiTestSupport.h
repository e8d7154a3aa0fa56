#pragma once
// Shared pieces of the screen tests: one QApplication on the offscreen platform for the whole test
// program, message boxes and the program's ending answered and recorded through the one place.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "cii/Encoder.h"
#include "platform/ErrorLog.h"
#include "testsupport/TempDir.h"
#include "ui/Dialogs.h"
#include "ui/ScreenStyle.h"

namespace edi::ui::test {

class QtEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    InstallFontSubstitutions();
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  QApplication* app_ = nullptr;
};

inline testing::Environment* const kQtEnvironment = testing::AddGlobalTestEnvironment(new QtEnvironment);

// The state colours the screen tests configure ([COLOR] 通常, エラー, 処理済, 処理中).
inline constexpr double kNormal = 0x000000, kError = 0x0000FF, kDone = 0xFF0000, kBusy = 0x00FFFF;

// Every cell of the grid's row is written in the colour (a [COLOR] value).
inline bool RowInColour(const QTableWidget* grid, int row, double colour) {
  for (int c = 0; c < grid->columnCount(); ++c) {
    if (grid->item(row, c)->foreground().color() != ColourFromValue(colour)) return false;
  }
  return true;
}

// Answers message boxes from a script (Yes/No questions take the next scripted answer, No when the
// script is empty) and records each; records the ending of the program instead of ending it.
class Operator {
 public:
  Operator() {
    previousAnswerer_ = SetMessageAnswerer([this](const MessageRequest& r) {
      messages.push_back(r);
      if (r.buttons == MessageButtons::Ok) return MessageAnswer::Ok;
      if (answers.empty()) return MessageAnswer::No;
      const MessageAnswer a = answers.front();
      answers.pop_front();
      return a;
    });
    previousEnder_ = SetProgramEnder([this](int code) { endCodes.push_back(code); });
    previousOpen_ = SetOpenFileAnswerer([this](const OpenFileRequest& r) {
      openRequests.push_back(r);
      return Next(openAnswers);
    });
    previousSave_ = SetSaveFileAnswerer([this](const SaveFileRequest& r) {
      saveRequests.push_back(r);
      return Next(saveAnswers);
    });
  }
  ~Operator() {
    SetMessageAnswerer(previousAnswerer_);
    SetProgramEnder(previousEnder_);
    SetSaveFileAnswerer(previousSave_);
    SetOpenFileAnswerer(previousOpen_);
  }

  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const auto& m : messages) t.push_back(m.text);
    return t;
  }
  bool Ended() const { return !endCodes.empty(); }

  std::deque<MessageAnswer> answers;
  std::vector<MessageRequest> messages;
  std::vector<int> endCodes;
  std::deque<std::optional<std::string>> saveAnswers;
  std::vector<SaveFileRequest> saveRequests;
  std::deque<std::optional<std::string>> openAnswers;
  std::vector<OpenFileRequest> openRequests;

 private:
  // The next scripted answer of a dialog; nullopt (cancelled) when the script is empty.
  static std::optional<std::string> Next(std::deque<std::optional<std::string>>& answers) {
    if (answers.empty()) return std::nullopt;
    std::optional<std::string> a = answers.front();
    answers.pop_front();
    return a;
  }

  MessageAnswerer previousAnswerer_;
  ProgramEnder previousEnder_;
  SaveFileAnswerer previousSave_;
  OpenFileAnswerer previousOpen_;
};

// The real message boxes, each closed with Enter once it is the active window (the default button
// answers). Records each box's text, default button and owning window. The program's ending is
// recorded, not done.
class RealBoxes : public QObject {
 public:
  RealBoxes() {
    previousAnswerer_ = SetMessageAnswerer({});
    previousEnder_ = SetProgramEnder([this](int code) { endCodes.push_back(code); });
    qApp->installEventFilter(this);
  }
  ~RealBoxes() override {
    qApp->removeEventFilter(this);
    SetMessageAnswerer(previousAnswerer_);
    SetProgramEnder(previousEnder_);
  }

  struct Box {
    std::string text;
    QWidget* owner;
    QString defaultButton;
  };
  std::vector<Box> boxes;
  std::vector<int> endCodes;

  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const Box& b : boxes) t.push_back(b.text);
    return t;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* box = qobject_cast<QMessageBox*>(watched);
    if (!box || event->type() != QEvent::Show) return false;
    boxes.push_back({box->text().toStdString(), box->parentWidget(),
                     box->defaultButton() ? box->defaultButton()->text() : QString()});
    QTimer::singleShot(0, box, [box] {
      // Enter goes to the box even if it never became active (then the test fails elsewhere).
      (void)QTest::qWaitForWindowActive(box);
      QTest::keyClick(box, Qt::Key_Return);
    });
    return false;
  }

 private:
  MessageAnswerer previousAnswerer_;
  ProgramEnder previousEnder_;
};

// Shows a window and waits until it is the active one, so that focus and keys reach it.
inline void ShowActive(QWidget* w) {
  w->show();
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
}

inline QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// A complete [Setting0] as the tests use it.
inline app::DisplaySettings GoodDisplay() {
  app::DisplaySettings d;
  d.formBackColor = "12632256";  // 0xC0C0C0
  auto group = [](double back, double fore, const char* font, const char* size) {
    app::DisplaySettings::Group g;
    g.backColor = back;
    g.foreColor = fore;
    g.fontName = font;
    g.fontSize = size;
    g.fontBold = "False";
    g.fontItalic = "0";
    g.fontStrikethru = "false";
    g.fontUnderline = "False";
    return g;
  };
  d.label = group(16777215, 255, "ＭＳ ゴシック", "9");           // white on red
  d.title = group(8421504, 16777215, "ＭＳ Ｐゴシック", "9.75");  // gray, white text
  d.text = group(16777215, 0, "ＭＳ ゴシック", "12");
  d.textFocusColor = 65535;  // yellow
  return d;
}

// The CII file the conversion makes of demo local files with the definitions of the database,
// appended to out; its bytes.
inline std::string EncodeDemoLocals(db::DbConnection& db, const std::vector<std::string>& locals,
                                    const std::string& out, const std::string& errorLog) {
  cii::DbDefinitionSource definitions(db);
  platform::ErrorLog log(errorLog);
  cii::CiiEncoder encoder(definitions, log);
  for (const std::string& local : locals) encoder.EncodeFile(edi::test::DemoLocalPath(local), out);
  return edi::test::ReadFileBytes(out);
}

}  // namespace edi::ui::test
