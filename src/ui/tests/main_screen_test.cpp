// The main screen: layout, grid look, ticking by mouse and Space, Escape and the close request.
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>

#include "ui/MainForm.h"
#include "ui/ScreenStyle.h"
#include "ui/Twips.h"
#include "ui/tests/UiTestSupport.h"

namespace edi::ui::test {
namespace {

// Drives a real MainForm with simulated mouse and key events and checks what comes back in three
// places: the grid's cells, the entries behind the rows, and the messages and end codes collected
// in op. SetUp gives each test a fresh form with six unticked rows and the focus on the grid.
// Tests that need a finished row or a busy run write that state straight into form->Rows(), so no
// stage is run here. Click and Tick address cells by row, counted from 0, so row 3 is center C04.
class MainScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    // The low byte is red: 0x0000FF is checked further down as QColor(255, 0, 0). Four distinct
    // values let a test tell which state coloured a row.
    state.config.colors = {
        .normalColor = 0x0000FF, .errorColor = 0x00FF00, .doneColor = 0xFF0000, .busyColor = 0x00FFFF};
    form = std::make_unique<MainForm>(state);
    for (int i = 0; i < 6; ++i) {
      run::CenterEntry e;
      e.centerCode = "C0" + std::to_string(i + 1);
      e.centerName = "センター" + std::to_string(i + 1);
      e.sendMethod = "Z";
      e.sendMethodName = "TCP手順";
      form->Rows().entries.push_back(e);
    }
    // The entries must be complete by now, because the grid's rows are made from them. A failure
    // here is fatal, and the test body is then not run.
    ASSERT_EQ(form->FillGrid().code, "0000");
    ShowActive(form.get());
    grid = form->Grid();
    grid->setFocus();
  }

  // visualRect gives viewport coordinates, so the click has to go to the viewport and not to the
  // grid, whose frame would shift the position.
  void Click(int row, int col) {
    const QRect cell = grid->visualRect(grid->model()->index(row, col));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
  }
  // Column 0 holds the mark: "○" for ticked, "×" for not ticked.
  QString Tick(int row) const { return grid->item(row, 0)->text(); }
  std::vector<std::string> Ticks() const {
    std::vector<std::string> t;
    for (int r = 0; r < grid->rowCount(); ++r) t.push_back(Tick(r).toStdString());
    return t;
  }

  // Members are destroyed in reverse order, so the form goes before the state it was built with
  // and before op. The grid pointer is borrowed from the form and is of no use after it.
  Operator op;
  app::AppState state;
  std::unique_ptr<MainForm> form;
  CenterGrid* grid = nullptr;
};

TEST_F(MainScreenTest, ControlsSitAtTheirDesignPositions) {
  EXPECT_EQ(form->windowTitle(), Q("組立メーカEDI手動送信"));
  // At 15 twips to the pixel, 13125 / 15 = 875 and 9135 / 15 = 609.
  EXPECT_EQ(form->size(), QSize(875, 609));  // 13125 x 9135 twips
  struct Place {
    const char* name;
    int left, top, width, height;
    const char* text;  // nullptr: not checked
  };
  // Positions and sizes are in twips and are converted by TwipsRect for the comparison. The names
  // are the widgets' object names, so renaming a widget in the form breaks the lookup below.
  const Place places[] = {
      {"lbl_PGID", 0, 0, 1560, 345, nullptr},
      {"lbl_Koumoku", 3720, 0, 1680, 360, "ｵﾍﾟﾚｰﾀｺｰﾄﾞ"},
      {"lbl_OPCD", 5400, 0, 960, 360, nullptr},
      {"lbl_OPNM", 6360, 0, 2160, 360, nullptr},
      {"lbl_DATE", 9120, 0, 1680, 360, nullptr},
      {"CMD", 120, 660, 2475, 375, "処理実行(&S)"},
      {"tit_chk", 110, 1200, 555, 720, "           ｽｹｼﾞｭｰﾙ"},
      {"tit_cnt", 660, 1200, 1680, 720, "              ｾﾝﾀｰｺｰﾄﾞ "},
      {"tit_cntnm", 2340, 1200, 4980, 720, "                                         ｾﾝﾀｰ名"},
      {"tit_jushinh", 7320, 1200, 1140, 720, "        送信方式"},
      {"tit_jotai", 8460, 1200, 4320, 360, "状態"},
      {"tit_jushin", 8460, 1560, 1440, 360, "データ抽出"},
      {"tit_henkan", 9900, 1560, 1440, 360, "変 換"},
      {"tit_data", 11340, 1560, 1440, 360, "送  信"},
      {"GRID", 60, 1980, 13035, 7155, nullptr},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.name);
    auto* w = form->findChild<QWidget*>(QString::fromLatin1(p.name));
    // Fatal, because the lines below dereference w; the trace names the control that is not there.
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->geometry(), TwipsRect(p.left, p.top, p.width, p.height));
    if (!p.text) continue;
    // The casts pick the check that fits the widget's class. Rows without a text have already been
    // left by the continue above, which also skips the heading checks; that is harmless as every
    // "tit_" row has a text.
    if (auto* label = qobject_cast<QLabel*>(w)) {
      EXPECT_EQ(label->text(), Q(p.text));
    }
    if (auto* button = qobject_cast<QPushButton*>(w)) {
      EXPECT_EQ(button->text(), Q(p.text));
    }
    if (QString::fromLatin1(p.name).startsWith("tit_")) {
      auto* label = qobject_cast<QLabel*>(w);
      EXPECT_TRUE(label->wordWrap());
      EXPECT_EQ(label->frameShape(), QFrame::Box);
      EXPECT_TRUE(label->alignment() & Qt::AlignHCenter);
    }
  }
  // Qt derives this shortcut from the "&S" in the button's text, so changing the caption also
  // changes the key.
  EXPECT_EQ(form->RunButton()->shortcut(), QKeySequence(Qt::ALT | Qt::Key_S));
  EXPECT_EQ(QApplication::focusWidget(), grid);
}

TEST_F(MainScreenTest, GridLooksLikeTheDesign) {
  const int widths[] = {550, 1680, 5000, 1160, 1440, 1440, 1440};
  ASSERT_EQ(grid->columnCount(), 7);
  for (int c = 0; c < 7; ++c) EXPECT_EQ(grid->columnWidth(c), Px(widths[c])) << c;
  ASSERT_EQ(grid->rowCount(), 6);
  for (int r = 0; r < 6; ++r) EXPECT_EQ(grid->rowHeight(r), Px(380));
  EXPECT_FALSE(grid->horizontalHeader()->isVisible());
  EXPECT_FALSE(grid->verticalHeader()->isVisible());
  // QFontInfo reports the font really in use, not the one asked for, so this fails on a machine
  // where IPAGothic is replaced by another font.
  EXPECT_EQ(QFontInfo(grid->font()).family(), "IPAGothic");
  EXPECT_EQ(grid->font().pointSizeF(), 12);

  const QPalette system = QGuiApplication::palette();
  EXPECT_EQ(grid->palette().color(QPalette::Base), QColor(128, 128, 128));
  EXPECT_EQ(grid->palette().color(QPalette::Highlight), system.color(QPalette::Highlight));
  // The text of a selection is compared with the system's Light colour, not with its
  // HighlightedText.
  EXPECT_EQ(grid->palette().color(QPalette::HighlightedText), system.color(QPalette::Light));
  // A style hint is an int while qRgb gives an unsigned value with the alpha bits set, hence the
  // cast before comparing.
  EXPECT_EQ(grid->style()->styleHint(QStyle::SH_Table_GridLineColor, nullptr, grid),
            static_cast<int>(qRgb(128, 128, 128)));

  EXPECT_EQ(Ticks(), std::vector<std::string>(6, "×"));
  // Row 1 is the sample because row 0 is current and selected. Column 0 is centred and cannot be
  // selected, columns 1 to 3 carry the center's data, and columns 4 to 6 stay empty until a run
  // writes state texts.
  for (int c = 0; c < 7; ++c) {
    const QTableWidgetItem* cell = grid->item(1, c);
    EXPECT_EQ(cell->background().color(), system.color(QPalette::Button)) << c;
    EXPECT_EQ(bool(cell->flags() & Qt::ItemIsSelectable), c != 0) << c;
    EXPECT_EQ(cell->textAlignment(), c == 0 ? int(Qt::AlignCenter) : int(Qt::AlignLeft | Qt::AlignVCenter));
    if (c > 0) {
      EXPECT_EQ(cell->foreground().color(), QColor(255, 0, 0)) << c;  // NormalColor 0x0000FF
    }
    if (c >= 4) {
      EXPECT_TRUE(cell->text().isEmpty());
    }
  }
  EXPECT_EQ(grid->item(2, 1)->text(), "C03");
  EXPECT_EQ(grid->item(2, 3)->text(), Q("TCP手順"));
  // Row 0 is current and selected, the tick column never shows as selected.
  EXPECT_EQ(grid->Row(), 0);
  EXPECT_TRUE(grid->selectionModel()->isSelected(grid->model()->index(0, 1)));
  EXPECT_FALSE(grid->selectionModel()->isSelected(grid->model()->index(0, 0)));
}

// A selected row shows its state colour on a light tint framed in the highlight colour.
TEST_F(MainScreenTest, SelectedRowKeepsItsStateColour) {
  form->Rows().entries[1].rowState = run::RowState::kFailed;  // failed: ErrorColor 0x00FF00
  form->ShowRow(1);                                           // recoloured and selected
  ASSERT_EQ(grid->Row(), 1);
  // The viewport is grabbed, not the whole grid, so that the rectangles from visualRect can be
  // used as pixel positions in the image.
  const QImage image = grid->viewport()->grab().toImage();
  const QRect cell = grid->visualRect(grid->model()->index(1, 2));
  int stateColoured = 0;
  for (int y = cell.top(); y <= cell.bottom(); ++y) {
    for (int x = cell.left(); x <= cell.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // Counts nearly pure green. The limits leave some room for smoothed glyph edges, while the
      // tint, the frame and the other state colours should not add to the count.
      if (c.red() < 60 && c.green() > 200 && c.blue() < 60) ++stateColoured;
    }
  }
  EXPECT_GT(stateColoured, 20) << "the name is not drawn in the error colour";
  const QColor highlight = grid->palette().color(QPalette::Active, QPalette::Highlight);
  const QColor face = QGuiApplication::palette().color(QPalette::Active, QPalette::Button);
  // Three pixels in from the right edge at mid height lies clear of the short, left-aligned name,
  // so this reads the background alone.
  EXPECT_EQ(image.pixelColor(cell.right() - 3, cell.center().y()), SelectedTint(highlight, face));
  // Without a tint that differs from the plain cell colour, the check before this one would also
  // pass for a row drawn as not selected.
  EXPECT_NE(SelectedTint(highlight, face), face);
  EXPECT_EQ(image.pixelColor(cell.center().x(), cell.top()), highlight);
  // Not selected: the cell's own back colour.
  const QRect other = grid->visualRect(grid->model()->index(3, 2));
  EXPECT_EQ(image.pixelColor(other.right() - 3, other.center().y()), face);
}

// A click on a row other than the last clicked one only selects it. A further click on the same
// row toggles the tick, provided it lands in column 0 or 1. The mark in the grid and the entry's
// selected flag must change together.
TEST_F(MainScreenTest, MouseTogglesOnlyOnTheSecondClickOnCodeOrTick) {
  Click(3, 2);  // first click: selects row 3
  EXPECT_EQ(Tick(3), Q("×"));
  EXPECT_EQ(form->LastClickedRow(), 3);
  EXPECT_TRUE(grid->selectionModel()->isSelected(grid->model()->index(3, 6)));
  Click(3, 2);  // the name cell never toggles
  EXPECT_EQ(Tick(3), Q("×"));
  Click(3, 1);  // the code cell does
  EXPECT_EQ(Tick(3), Q("○"));
  EXPECT_EQ(form->Rows().entries[3].selected, true);
  Click(3, 0);  // and so does the tick cell
  EXPECT_EQ(Tick(3), Q("×"));
  EXPECT_EQ(form->Rows().entries[3].selected, false);
  EXPECT_EQ(grid->Col(), 0);  // the whole row stays selected from column 0
}

// Row 0 needs no selecting click first, unlike row 3 in the test above.
TEST_F(MainScreenTest, FirstClickOnRowZeroTogglesAtOnce) {
  Click(0, 0);
  EXPECT_EQ(Tick(0), Q("○"));
}

TEST_F(MainScreenTest, ArrowsThenClickDoNotToggle) {
  QTest::keyClick(grid, Qt::Key_Down);
  QTest::keyClick(grid, Qt::Key_Down);
  EXPECT_EQ(grid->Row(), 2);
  // Moving by key records the row that was left: Down from 0 to 1 records 0, Down from 1 to 2
  // records 1. The click on row 2 therefore counts as a first click and only selects. Up from 2 to
  // 1 records 2 in the same way.
  EXPECT_EQ(form->LastClickedRow(), 1);
  Click(2, 1);
  EXPECT_EQ(Tick(2), Q("×"));
  Click(2, 1);
  EXPECT_EQ(Tick(2), Q("○"));
  QTest::keyClick(grid, Qt::Key_Up);
  EXPECT_EQ(form->LastClickedRow(), 2);
  EXPECT_EQ(grid->Row(), 1);
}

// Both halves click twice, since a single click would leave the mark alone in any case. Row 2 is
// held back by its own state, row 4 by the busy flag.
TEST_F(MainScreenTest, MouseNeverTogglesARowAlreadyRunOrWhileBusy) {
  form->Rows().entries[2].rowState = run::RowState::kDone;
  Click(2, 1);
  Click(2, 1);
  EXPECT_EQ(Tick(2), Q("×"));
  form->Rows().runBusy = true;
  Click(4, 1);
  Click(4, 1);
  EXPECT_EQ(Tick(4), Q("×"));
}

TEST_F(MainScreenTest, SpaceTogglesEveryRowOfTheSelectionFromItsOwnMark) {
  Click(3, 1);
  Click(3, 1);                                              // row 3 ticked
  form->Rows().entries[2].rowState = run::RowState::kDone;  // already run: Space still toggles it
  Click(2, 1);
  QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
  // Row() stays where the selection began, and SelectionEndRow() follows the Shift key: from row
  // 2, two steps down give 2 and 4.
  EXPECT_EQ(grid->Row(), 2);
  EXPECT_EQ(grid->SelectionEndRow(), 4);
  QTest::keyClick(grid, Qt::Key_Space);
  // Each row is inverted by itself, not set to a common value: rows 2 and 4 go from "×" to "○"
  // while row 3, ticked before, goes back to "×".
  EXPECT_EQ(Ticks(), (std::vector<std::string>{"×", "×", "○", "×", "○", "×"}));
  EXPECT_EQ(form->Rows().entries[2].selected, true);
  EXPECT_EQ(form->Rows().entries[3].selected, false);
  EXPECT_EQ(form->Rows().entries[4].selected, true);

  // A selection that ends above the current row changes nothing.
  Click(5, 1);
  // The selection now runs from row 5 up to row 4, so its end is smaller than its start and Space
  // finds nothing to toggle.
  QTest::keyClick(grid, Qt::Key_Up, Qt::ShiftModifier);
  QTest::keyClick(grid, Qt::Key_Space);
  EXPECT_EQ(Tick(4), Q("○"));
  EXPECT_EQ(Tick(5), Q("×"));
}

TEST_F(MainScreenTest, EscapeAsksOnceWithNoAsTheDefault) {
  struct Case {
    const char* what;
    std::deque<MessageAnswer> answers;
    bool busy;
    bool onButton;
    std::size_t questions;
    bool ends;
  };
  const Case cases[] = {
      {"No", {MessageAnswer::No}, false, false, 1, false},
      {"Yes", {MessageAnswer::Yes}, false, false, 1, true},
      {"busy", {}, true, false, 0, false},
      {"focus on the button", {MessageAnswer::No}, false, true, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one form and one op, so the records of the previous case have to go before
    // the next key press.
    op.messages.clear();
    op.endCodes.clear();
    op.answers = c.answers;
    form->Rows().runBusy = c.busy;
    QWidget* target = c.onButton ? static_cast<QWidget*>(form->RunButton()) : grid;
    target->setFocus();
    // The key goes to the button in the last case, which shows that Escape is handled for the form
    // and not just by the grid.
    QTest::keyClick(target, Qt::Key_Escape);
    ASSERT_EQ(op.messages.size(), c.questions);
    for (const MessageRequest& m : op.messages) {
      EXPECT_EQ(m.text, "終了してもよろしいですか");
      EXPECT_EQ(m.buttons, MessageButtons::YesNo);
      EXPECT_EQ(m.icon, MessageIcon::Warning);
      EXPECT_EQ(m.defaultAnswer, MessageAnswer::No);
      EXPECT_EQ(m.caption, "組立メーカEDI手動送信");
      EXPECT_EQ(m.parent, form.get());
    }
    EXPECT_EQ(op.Ended(), c.ends);
    if (c.ends) {
      // Exactly one end code, 0. It is only recorded here, which is why the cases after "Yes" can
      // still use the form.
      EXPECT_EQ(op.endCodes, std::vector<int>{0});
    }
  }
}

// The real box: a reflexive Enter answers "No" and the question comes once; the grid has the
// keyboard again afterwards.
TEST_F(MainScreenTest, EnterOnTheRealExitQuestionKeepsTheProgram) {
  RealBoxes boxes;
  QTest::keyClick(grid, Qt::Key_Escape);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "終了してもよろしいですか");
  EXPECT_EQ(boxes.boxes[0].owner, form.get());
  EXPECT_TRUE(boxes.endCodes.empty());
  // Focus comes back through window events after the box has closed, so the test waits for it and
  // does not check at once.
  EXPECT_TRUE(QTest::qWaitFor([this] { return QApplication::focusWidget() == grid; }));
  EXPECT_TRUE(form->isVisible());
}

TEST_F(MainScreenTest, CloseRequestIsAnsweredWhileBusyAndAskedOtherwise) {
  form->Rows().runBusy = true;
  // close() returns false when the form ignores the close event, so the return value shows whether
  // the request was refused.
  EXPECT_FALSE(form->close());
  EXPECT_EQ(op.Texts(), std::vector<std::string>{"処理中のため終了できません。処理が終わるまでお待ちください。"});
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(op.Ended());
  // Texts() is compared as a whole list, so the busy message must be removed before the exit
  // question is expected alone.
  op.messages.clear();

  form->Rows().runBusy = false;
  op.answers = {MessageAnswer::No};
  EXPECT_FALSE(form->close());
  EXPECT_EQ(op.Texts(), std::vector<std::string>{"終了してもよろしいですか"});
  EXPECT_FALSE(op.Ended());

  op.answers = {MessageAnswer::Yes};
  EXPECT_TRUE(form->close());
  EXPECT_EQ(op.endCodes, std::vector<int>{0});
}

TEST_F(MainScreenTest, SystemCloseEndsWithoutAsking) {
  // Busy is set on purpose: it would refuse an ordinary close, and AllowSystemClose must override
  // both that refusal and the exit question.
  form->Rows().runBusy = true;
  form->AllowSystemClose();
  EXPECT_TRUE(form->close());
  EXPECT_TRUE(op.messages.empty());
  EXPECT_EQ(op.endCodes, std::vector<int>{0});
}

// On a screen smaller than the design (1280 x 800 at a scale factor of 1.5) the window, frame
// included, takes the free area and the grid gives up what is missing; on a large screen nothing
// changes.
TEST_F(MainScreenTest, FitsAScreenSmallerThanItsDesign) {
  // Left 1, top 15, right 1, bottom 1. In an area of 853 x 533 this leaves 853 - 2 = 851 by 533 -
  // 16 = 517 for the form itself.
  const QMargins frame(1, 15, 1, 1);
  FitInto(form.get(), QRect(0, 0, 2560, 1440), frame);
  EXPECT_EQ(form->size(), QSize(875, 609));
  const QRect designGrid = grid->geometry();
  FitInto(form.get(), QRect(0, 0, 853, 533), frame);
  EXPECT_EQ(form->size(), QSize(851, 517));
  EXPECT_TRUE(form->rect().contains(grid->geometry()));
  EXPECT_EQ(grid->geometry().topLeft(), designGrid.topLeft());
  // Both sides are the gap between the grid and the form's right edge; 875 - 1 is the right() of
  // the full-size form. The gap stays, so the grid alone absorbs the lost width.
  EXPECT_EQ(form->rect().right() - grid->geometry().right(), 875 - 1 - designGrid.right());
  // Every column still shows, the last one scrolled to.
  grid->SetCurrent(grid->rowCount() - 1, 6);
  // Lets pending layout and scroll bar updates finish, so that the scrolling and visualRect below
  // work on the final geometry.
  QApplication::processEvents();
  grid->scrollToItem(grid->item(grid->rowCount() - 1, 6));
  EXPECT_TRUE(grid->viewport()->rect().intersects(grid->visualRect(grid->model()->index(grid->rowCount() - 1, 6))));
}

}  // namespace
}  // namespace edi::ui::test
