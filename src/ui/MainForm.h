#pragma once
// The main screen: the centers in a grid, ticked by mouse or Space, and the run button.
#include <QTableWidget>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/AppState.h"
#include "base/ResultCode.h"
#include "run/BatchRun.h"
#include "ui/SelectedRowDelegate.h"

class QLabel;
class QPushButton;

namespace edi::ui {

inline const char* const kMainCaption = "組立メーカEDI手動送信";
inline const char* const kMainScreenId = "G4063751";
inline const char* const kExitQuestion = "終了してもよろしいですか";
// The answer to a request to end the program while a run is going on.
inline const char* const kRunStillGoing = "処理中のため終了できません。処理が終わるまでお待ちください。";
// A run that ended with an error nothing else catches: followed by the error's text.
inline const char* const kRunFailedUnexpectedly = "処理中に予期しないエラーが発生しました。";
inline const char* const kTicked = "○";
inline const char* const kUnticked = "×";

// The center grid. It keeps the grid's current cell and the end of its row selection itself, so
// that clicks and keys act on them exactly: a click makes the clicked row current (a click on the
// tick column counts as column 1) and reports the click when the button is released.
class CenterGrid : public QTableWidget {
  Q_OBJECT
 public:
  explicit CenterGrid(QWidget* parent);

  int Row() const { return row_; }
  int Col() const { return col_; }
  int SelectionEndRow() const { return selectionEndRow_; }
  // Makes (row, col) current; the row selection collapses to that row.
  void SetCurrent(int row, int col);
  // Extends the row selection from the current row to selectionEndRow.
  void SetSelectionEndRow(int selectionEndRow);

  std::function<void()> onClick;
  // Grid key down; returns true when the key is used up.
  std::function<bool(QKeyEvent*)> onKeyDown;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ShowSelection();
  int LastRow() const { return rowCount() - 1; }

  int row_ = 0;
  int col_ = 0;
  int selectionEndRow_ = 0;
  bool pressed_ = false;
};

class MainForm : public QWidget {
  Q_OBJECT
 public:
  explicit MainForm(app::AppState& state, QWidget* parent = nullptr);

  // The centers shown, with their ticks and run states.
  run::CenterRows& Rows() { return rows_; }
  // The row of the last click (or arrow key), against which a second click ticks.
  std::int16_t LastClickedRow() const { return lastClickedRow_; }

  // Fills the grid from Rows(); fails when it cannot be filled.
  Outcome FillGrid();
  // Writes one row's texts from its entry; a changed RowState recolours the whole row and makes
  // the row current (column 0).
  void ShowRow(int row);
  // The texts of the three stages of a row.
  void ShowStages(int row, const run::CenterEntry& e);

  // The stages the run button drives (the real ones unless a test replaces them).
  void SetStages(run::Stages stages) { stages_ = std::move(stages); }

  // A close request that does not come from the operator (the session ends): allowed unasked.
  void AllowSystemClose() { systemClosing_ = true; }

  CenterGrid* Grid() const { return grid_; }
  QPushButton* RunButton() const { return cmd_; }
  QPushButton* HistoryButton() const { return history_; }
  // The history window (button "履歴(F3)" or F3), modal; nothing while a run is going on.
  void OpenHistory();
  void SetOperatorLabels(const std::string& code, const std::string& name);
  void SetScreenIdAndDate(const std::string& screenId, const std::string& date);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void OnGridClick();
  bool OnGridKeyDown(QKeyEvent* event);
  // Window key down (sees every key first); true when the key is used up.
  bool OnWindowKeyDown(QKeyEvent* event);
  // Asks the exit question unless a run is busy; true when the program was ended.
  bool AskExit();
  // Ticks or unticks a row; refused while a run is going on.
  void SetTick(int row, bool ticked);
  void ColourRow(int row, int fromColumn, double colour);
  void OnRunClicked();

  app::AppState& state_;
  run::CenterRows rows_;
  std::int16_t lastClickedRow_ = 0;
  run::Stages stages_;
  QLabel* programIdLabel_;
  QLabel* operatorCodeLabel_;
  QLabel* operatorNameLabel_;
  QLabel* lblDate_;
  QPushButton* cmd_;
  QPushButton* history_;
  CenterGrid* grid_;
  std::vector<run::RowState> shownState_;
  bool systemClosing_ = false;
};

}  // namespace edi::ui
