// The main screen: the center grid, its clicks and keys, and the run button.
#include "ui/MainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <algorithm>
#include <exception>

#include "base/OperatorText.h"
#include "ui/Dialogs.h"
#include "ui/HeadingLabel.h"
#include "ui/HistoryForm.h"
#include "ui/RunInputGuard.h"
#include "ui/ScreenStyle.h"
#include "ui/SelectedRowDelegate.h"
#include "ui/Twips.h"

namespace edi::ui {
namespace {

// Shows one grid row per center, lets the operator tick centers, and starts the batch run over
// them. CenterGrid keeps its own selection in row_, col_ and selectionEndRow_ and hands clicks and
// keys to MainForm through onClick and onKeyDown. A key press passes MainForm's event filter
// first, then onKeyDown, then the grid's own movement. Grid row r belongs to rows_.entries[r] and
// shownState_[r], so FillGrid has to run before rows are shown or ticked. While rows_.runBusy is
// set, ticking, the history and closing by the operator are refused.
constexpr int kColumns = 7;
// Tick, center code, center name, send method, then the three stages. They add up to 12710 of the
// grid's 13035.
constexpr int kColumnTwips[kColumns] = {550, 1680, 5000, 1160, 1440, 1440, 1440};
constexpr int kRowTwips = 380;
const QRect kGridDesign = TwipsRect(60, 1980, 13035, 7155);
const QSize kWindowDesign = TwipsSize(13125, 9135);

QString Q(const std::string& s) { return QString::fromStdString(s); }

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect geometry, bool centred) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(geometry);
  label->setAlignment(centred ? (Qt::AlignHCenter | Qt::AlignTop) : (Qt::AlignLeft | Qt::AlignTop));
  return label;
}

// A column heading above the grid: single-line border, centred and word-wrapped text.
QLabel* MakeHeading(QWidget* parent, const char* name, const QString& text, QRect geometry) {
  auto* label = new HeadingLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(geometry);
  return label;
}

QString Spaces(int n) { return QString(n, QLatin1Char(' ')); }

}  // namespace

// ---- CenterGrid ----

CenterGrid::CenterGrid(QWidget* parent) : QTableWidget(parent) {
  // The object only shows and reports; what a click or a key means for the run is decided by
  // MainForm's callbacks.
  setObjectName(QStringLiteral("GRID"));
  setStyle(DesignStyle());
  setColumnCount(kColumns);
  horizontalHeader()->hide();
  verticalHeader()->hide();
  horizontalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setMinimumSectionSize(1);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(Px(kRowTwips));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  // Clicks and keys are handled below; the view itself never changes the selection.
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTabKeyNavigation(false);
  setWordWrap(false);
  setFont(DesignFont(kGothic, 12));
  setItemDelegate(new SelectedRowDelegate(this, 1));  // the tick column is not framed

  const QPalette system = QGuiApplication::palette();
  QPalette palette = this->palette();
  const QColor gray(128, 128, 128);
  palette.setColor(QPalette::Base, gray);  // the empty area below the last row
  // Set for the inactive group too, so the selected rows look the same when the grid has lost the
  // keyboard or a box is open above the window.
  palette.setColor(QPalette::Highlight, system.color(QPalette::Active, QPalette::Highlight));
  palette.setColor(QPalette::HighlightedText, system.color(QPalette::Active, QPalette::Light));
  palette.setColor(QPalette::Inactive, QPalette::Highlight, system.color(QPalette::Active, QPalette::Highlight));
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText, system.color(QPalette::Active, QPalette::Light));
  setPalette(palette);
  setShowGrid(true);
  setGridStyle(Qt::SolidLine);
}

// Shrinks a range to one row, because the end row goes along. To keep a range, the caller saves
// the end row and sets it again, as OnGridClick does.
void CenterGrid::SetCurrent(int row, int col) {
  row_ = row;
  col_ = col;
  selectionEndRow_ = row;
  ShowSelection();
}

// Moves only the far end; row_ stays as the fixed end of the range.
void CenterGrid::SetSelectionEndRow(int selectionEndRow) {
  selectionEndRow_ = selectionEndRow;
  ShowSelection();
}

void CenterGrid::ShowSelection() {
  if (rowCount() == 0) return;
  // NoUpdate moves the current cell without touching the selection, which is then set whole in one
  // step.
  setCurrentCell(row_, col_, QItemSelectionModel::NoUpdate);
  // The end may lie above the start: row_ 5 with end row 2 selects rows 2 to 5. The view then
  // scrolls to row 2, the end that moves.
  const int top = std::min(row_, selectionEndRow_);
  const int bottom = std::max(row_, selectionEndRow_);
  selectionModel()->select(QItemSelection(model()->index(top, 0), model()->index(bottom, columnCount() - 1)),
                           QItemSelectionModel::ClearAndSelect);
  scrollToItem(item(selectionEndRow_, col_ < columnCount() ? col_ : 0));
}

void CenterGrid::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  if (event->button() != Qt::LeftButton) return;
  // Set before the cell is looked up, so a press below the last row still reports a click on
  // release, with the row and column left as they were.
  pressed_ = true;
  const QModelIndex at = indexAt(event->position().toPoint());
  if (!at.isValid()) return;
  // The tick column is fixed: a click there makes column 1 current.
  const int col = at.column() == 0 ? 1 : at.column();
  // With Shift, row_ stays where it was and the clicked row becomes the other end.
  if (event->modifiers() & Qt::ShiftModifier) {
    selectionEndRow_ = at.row();
    col_ = col;
    ShowSelection();
  } else {
    SetCurrent(at.row(), col);
  }
}

// The click is reported on release, after the press has set row and column, so onClick already
// finds the new position.
void CenterGrid::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  if (onClick) onClick();
}

// The second press of a double click reports no click of its own.
void CenterGrid::mouseDoubleClickEvent(QMouseEvent*) { pressed_ = false; }

// Left empty so that dragging with the button held does nothing in the base class.
void CenterGrid::mouseMoveEvent(QMouseEvent*) {}

void CenterGrid::keyPressEvent(QKeyEvent* event) {
  // The owner's callback goes first; true means that the key is used up and the grid does not
  // move.
  if (onKeyDown && onKeyDown(event)) return;
  // The code below needs at least one row, for rowHeight(0) and for the positions it works out.
  if (rowCount() == 0) {
    QTableWidget::keyPressEvent(event);
    return;
  }
  const bool extend = event->modifiers() & Qt::ShiftModifier;
  // With Shift the end of the range moves on, otherwise the current row. Shift and Down with row_
  // and end at 3 gives end 4 and rows 3 to 4 selected; a second press starts from 4.
  const int from = extend ? selectionEndRow_ : row_;
  // Whole rows that fit the view: 400 pixels with rows of 25 make 16. The two limits prevent a
  // division by zero and a page of no rows.
  const int page = std::max(1, viewport()->height() / std::max(1, rowHeight(0)));
  int to = -1;
  switch (event->key()) {
    case Qt::Key_Up: to = std::max(0, from - 1); break;
    case Qt::Key_Down: to = std::min(LastRow(), from + 1); break;
    case Qt::Key_PageUp: to = std::max(0, from - page); break;
    case Qt::Key_PageDown: to = std::min(LastRow(), from + page); break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = LastRow(); break;
    case Qt::Key_Left:
      // Column 0 holds the ticks and is not reached with the arrows. col_ can still be 0 after a
      // click or FillGrid; Left and Right both go to 1 from there. The range of rows stays as it
      // is.
      col_ = std::max(1, col_ - 1);
      ShowSelection();
      return;
    case Qt::Key_Right:
      col_ = std::min(columnCount() - 1, std::max(1, col_ + 1));
      ShowSelection();
      return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: QTableWidget::keyPressEvent(event); return;
    // A key that is not used here is offered to the parent widget.
    default: event->ignore(); return;
  }
  if (extend) {
    SetSelectionEndRow(to);
  } else {
    SetCurrent(to, col_);
  }
}

// ---- MainForm ----

MainForm::MainForm(app::AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), stages_(run::DefaultStages()) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QString::fromUtf8(kMainCaption));
  setFont(DesignFont(kPGothic, 9));
  // The grid does not exist yet. Qt holds the resize event of a hidden window back until it is
  // shown, so resizeEvent finds the grid made.
  resize(kWindowDesign);

  programIdLabel_ = MakeLabel(this, "lbl_PGID", {}, TwipsRect(0, 0, 1560, 345), true);
  MakeLabel(this, "lbl_Koumoku", QStringLiteral("ｵﾍﾟﾚｰﾀｺｰﾄﾞ"), TwipsRect(3720, 0, 1680, 360), true);
  operatorCodeLabel_ = MakeLabel(this, "lbl_OPCD", {}, TwipsRect(5400, 0, 960, 360), false);
  operatorNameLabel_ = MakeLabel(this, "lbl_OPNM", {}, TwipsRect(6360, 0, 2160, 360), false);
  lblDate_ = MakeLabel(this, "lbl_DATE", {}, TwipsRect(9120, 0, 1680, 360), true);

  cmd_ = new QPushButton(QStringLiteral("処理実行(&S)"), this);
  cmd_->setObjectName(QStringLiteral("CMD"));
  cmd_->setProperty("index", 0);
  cmd_->setGeometry(TwipsRect(120, 660, 2475, 375));
  cmd_->setAutoDefault(false);
  // Beside the run button, where the design leaves the row free.
  history_ = new QPushButton(QStringLiteral("履歴(F3)"), this);
  history_->setObjectName(QStringLiteral("CMD_RIREKI"));
  history_->setGeometry(TwipsRect(2715, 660, 2475, 375));
  history_->setAutoDefault(false);
  // A click on a button leaves the keyboard where it was (the grid); Tab still reaches them.
  cmd_->setFocusPolicy(Qt::TabFocus);
  history_->setFocusPolicy(Qt::TabFocus);

  // The leading blanks push the word onto the second line of the headings that are 720 high;
  // HeadingLabel does this whatever the font. The headings 360 high have one line and need none.
  MakeHeading(this, "tit_chk", Spaces(11) + QStringLiteral("ｽｹｼﾞｭｰﾙ"), TwipsRect(110, 1200, 555, 720));
  MakeHeading(this, "tit_cnt", Spaces(14) + QStringLiteral("ｾﾝﾀｰｺｰﾄﾞ") + Spaces(1), TwipsRect(660, 1200, 1680, 720));
  MakeHeading(this, "tit_cntnm", Spaces(41) + QStringLiteral("ｾﾝﾀｰ名"), TwipsRect(2340, 1200, 4980, 720));
  MakeHeading(this, "tit_jushinh", Spaces(8) + QStringLiteral("送信方式"), TwipsRect(7320, 1200, 1140, 720))
      ->setProperty("index", 1);
  MakeHeading(this, "tit_jotai", QStringLiteral("状態"), TwipsRect(8460, 1200, 4320, 360));
  MakeHeading(this, "tit_jushin", QStringLiteral("データ抽出"), TwipsRect(8460, 1560, 1440, 360))
      ->setProperty("index", 0);
  MakeHeading(this, "tit_henkan", QStringLiteral("変 換"), TwipsRect(9900, 1560, 1440, 360));
  MakeHeading(this, "tit_data", QStringLiteral("送  信"), TwipsRect(11340, 1560, 1440, 360));

  grid_ = new CenterGrid(this);
  grid_->setGeometry(kGridDesign);
  grid_->onClick = [this] { OnGridClick(); };
  grid_->onKeyDown = [this](QKeyEvent* e) { return OnGridKeyDown(e); };

  // The grid comes first in the tab order and has the focus at start.
  setTabOrder(grid_, cmd_);
  setTabOrder(cmd_, history_);
  grid_->setFocus(Qt::OtherFocusReason);

  // Key preview: the window sees every key before the focused control.
  grid_->installEventFilter(this);
  // eventFilter tests for the same three controls. Another control that can take the keyboard
  // needs both, or Escape and F3 would not work from it.
  cmd_->installEventFilter(this);
  history_->installEventFilter(this);

  connect(cmd_, &QPushButton::clicked, this, [this] { OnRunClicked(); });
  connect(history_, &QPushButton::clicked, this, [this] { OpenHistory(); });
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { AllowSystemClose(); });
}

// A window smaller than its design (FitToScreen): the grid gives up what is missing and scrolls.
void MainForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The free strip to the right of the grid, 13125 - (60 + 13035) = 30 twips in the design, is
  // kept at smaller widths. Below the grid there is none, since 1980 + 7155 = 9135 is the full
  // height.
  const int right = kWindowDesign.width() - (kGridDesign.left() + kGridDesign.width());
  // The smaller of the two is taken, so a window larger than the design does not stretch the grid.
  grid_->resize(std::min(kGridDesign.width(), width() - kGridDesign.left() - right),
                std::min(kGridDesign.height(), height() - kGridDesign.top()));
}

void MainForm::SetOperatorLabels(const std::string& code, const std::string& name) {
  operatorCodeLabel_->setText(Q(code));
  operatorNameLabel_->setText(Q(name));
}

void MainForm::SetScreenIdAndDate(const std::string& screenId, const std::string& date) {
  programIdLabel_->setText(Q(screenId));
  lblDate_->setText(Q(date));
}

Outcome MainForm::FillGrid() {
  // A standard exception on the way becomes a failed Outcome for the caller; the grid may then be
  // filled only in part.
  try {
    grid_->clear();
    grid_->setRowCount(1);
    grid_->setColumnCount(kColumns);
    for (int c = 0; c < kColumns; ++c) grid_->setColumnWidth(c, Px(kColumnTwips[c]));
    const int count = static_cast<int>(rows_.entries.size());
    grid_->setRowCount(count);
    // Matches the normal colour given to the cells below. An entry already in another state gets
    // its colour at the next ShowRow, which sees the difference.
    shownState_.assign(count, run::RowState::kNotRun);
    const QColor face = QGuiApplication::palette().color(QPalette::Active, QPalette::Button);
    const QColor normal = ColourFromValue(state_.config.colors.normalColor);
    const QColor text = QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText);
    for (int r = 0; r < count; ++r) {
      grid_->setRowHeight(r, Px(kRowTwips));
      for (int c = 0; c < kColumns; ++c) {
        auto* cell = new QTableWidgetItem;
        cell->setBackground(face);
        cell->setForeground(c == 0 ? text : normal);
        if (c == 0) {
          cell->setTextAlignment(Qt::AlignCenter);
          // Without the selectable flag this cell stays out of the selection, although
          // ShowSelection asks for whole rows.
          cell->setFlags(Qt::ItemIsEnabled);  // the fixed tick column: never selected
        } else {
          cell->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
          cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        }
        grid_->setItem(r, c, cell);
      }
      const run::CenterEntry& e = rows_.entries[r];
      grid_->item(r, 0)->setText(QString::fromUtf8(e.selected ? kTicked : kUnticked));
      grid_->item(r, 1)->setText(Q(e.centerCode));
      grid_->item(r, 2)->setText(Q(e.centerName));
      grid_->item(r, 3)->setText(Q(e.sendMethodName));
      ShowStages(r, e);
    }
    // SetCurrent also resets the end row, so no range from an earlier filling is left over.
    if (count > 0) grid_->SetCurrent(0, 0);
    return Outcome::Success();
  } catch (const std::exception& e) {
    return Outcome::Failure(kResultFailure, std::string("the grid cannot be filled: ") + e.what());
  }
}

// Needs an item in each of the cells, which FillGrid provides.
void MainForm::ColourRow(int row, int fromColumn, double colour) {
  // A colour setting the grid cannot show: black, as colour 0.
  const QColor c = ColourOr(colour, QColor(0, 0, 0));
  for (int col = fromColumn; col < grid_->columnCount(); ++col) grid_->item(row, col)->setForeground(c);
}

// Stage i goes to column 4 + i, so the order of run::kStages has to match the headings from column
// 4 on, and the seven columns have room for three.
void MainForm::ShowStages(int row, const run::CenterEntry& e) {
  for (std::size_t i = 0; i < run::kStages.size(); ++i) {
    grid_->item(row, 4 + static_cast<int>(i))->setText(Q(e.StateText(run::kStages[i])));
  }
}

void MainForm::ShowRow(int row) {
  // A row outside the grid or the entries is ignored.
  if (row < 0 || row >= grid_->rowCount() || row >= static_cast<int>(rows_.entries.size())) return;
  const run::CenterEntry& e = rows_.entries[row];
  grid_->item(row, 0)->setText(QString::fromUtf8(e.selected ? kTicked : kUnticked));
  ShowStages(row, e);
  // Only a change of state recolours the row and makes it current, which scrolls it into view. A
  // repeated call with the same state refreshes the texts and leaves the operator's position
  // alone.
  if (shownState_[row] != e.rowState) {
    shownState_[row] = e.rowState;
    ColourRow(row, 0, run::RowStateColor(state_.config.colors, e.rowState));
    grid_->SetCurrent(row, 0);
  }
}

void MainForm::SetTick(int row, bool ticked) {
  // The batch run works on the same rows_, so the ticks stay as they are until it ends.
  if (rows_.runBusy) return;
  // Entry and cell change together: the Space key reads the tick back from the cell's text.
  rows_.entries[row].selected = ticked;
  grid_->item(row, 0)->setText(QString::fromUtf8(ticked ? kTicked : kUnticked));
}

void MainForm::OnGridClick() {
  if (grid_->rowCount() == 0) return;
  const int row = grid_->Row();
  // The first click on a row only selects it; the next click on the same row changes its tick.
  // Since the column is set to 0 below and a press on the tick column gives 1, a value of 1 here
  // means the tick or the code was pressed. A row that has left kNotRun keeps its tick.
  if (row == lastClickedRow_ && grid_->Col() == 1 && rows_.entries[row].rowState == run::RowState::kNotRun &&
      !rows_.runBusy) {
    SetTick(row, !rows_.entries[row].selected);
  }
  lastClickedRow_ = static_cast<std::int16_t>(row);
  // Saved because SetCurrent shrinks the range to one row; without it a Shift click would lose its
  // range on release.
  const int selectionEndRow = grid_->SelectionEndRow();
  grid_->SetCurrent(row, 0);
  grid_->SetSelectionEndRow(selectionEndRow);
}

bool MainForm::AskExit() {
  // Silent during a run; closeEvent tells the operator itself before it gets here.
  if (rows_.runBusy) return false;
  if (!AskYesNoWarning(kExitQuestion, this)) return false;
  EndProgram(0);
  return true;
}

bool MainForm::OnWindowKeyDown(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      // Asked here once; the focused control does not see the key again.
      AskExit();
      return true;
    case Qt::Key_F3: OpenHistory(); return true;
    case Qt::Key_Up:
    // Remembers the row being left, before the grid moves. After Down from row 3 to row 4, a click
    // on row 4 only selects it, as for a row not clicked before.
    case Qt::Key_Down: lastClickedRow_ = static_cast<std::int16_t>(grid_->Row()); return false;
    default: return false;
  }
}

bool MainForm::OnGridKeyDown(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Space: {
      if (QApplication::focusWidget() != grid_ || grid_->rowCount() == 0) return true;
      for (int r = grid_->Row(); r <= grid_->SelectionEndRow(); ++r) {
        // Each row is turned over by itself: a ticked and an unticked row become unticked and
        // ticked, not both the same.
        SetTick(r, grid_->item(r, 0)->text() == QString::fromUtf8(kUnticked));
      }
      return true;
    }
    case Qt::Key_Escape: return true;  // the window has asked already
    case Qt::Key_Up:
    case Qt::Key_Down:
      lastClickedRow_ = static_cast<std::int16_t>(grid_->Row());
      return false;  // the grid moves afterwards
    default: return false;
  }
}

bool MainForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && (watched == grid_ || watched == cmd_ || watched == history_)) {
    // true ends the key press here; false lets it go on to the control that has the keyboard.
    return OnWindowKeyDown(static_cast<QKeyEvent*>(event));
  }
  return QWidget::eventFilter(watched, event);
}

void MainForm::closeEvent(QCloseEvent* event) {
  // No question and no check for a run when the system itself is closing.
  if (systemClosing_) {
    event->accept();
    EndProgram(0);
    return;
  }
  // Refused from the start, so the window stays open unless the operator agrees further down.
  event->ignore();
  if (rows_.runBusy) {
    Tell(kRunStillGoing, this);
    return;
  }
  if (AskExit()) event->accept();
}

void MainForm::OpenHistory() {
  // F3 comes through the event filter and not through the disabled button, so the run is checked
  // for here as well.
  if (rows_.runBusy) return;
  std::vector<std::string> centers;
  for (const run::CenterEntry& e : rows_.entries) centers.push_back(e.centerCode);
  HistoryForm form(state_, std::move(centers), this);
  if (!ApplyScreenStyleOrEnd(&form, state_.config.display)) return;
  // The result is not needed: Reload has told the reason of a failure, and the window then opens
  // with an empty list.
  form.Reload();
  FitToScreen(&form);
  CenterOnScreen(&form);
  form.exec();
  // The keyboard goes back to the grid, whichever control opened the history.
  activateWindow();
  grid_->setFocus(Qt::OtherFocusReason);
}

void MainForm::OnRunClicked() {
  RunInputGuard guard(this);
  // Neither button does anything during a run, and neither looks as if it did.
  cmd_->setEnabled(false);
  history_->setEnabled(false);
  try {
    run::BatchRun(state_, rows_, stages_);
  } catch (const std::exception& e) {
    // BatchRun may have been left with the flag set; if it stayed so, ticks, history and closing
    // would be refused from then on.
    rows_.runBusy = false;
    Tell(WithDetail(kRunFailedUnexpectedly, e.what()), this);
  }
  cmd_->setEnabled(true);
  history_->setEnabled(true);
  // The guard lasts until the end of the method. Input is dropped before that, so that a second
  // press of the run button made during the run does not start another.
  guard.DropPendingInput();
}

}  // namespace edi::ui
