// The history window: the runs, the selected run's rows and log lines, and the resend.
#include "ui/HistoryForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <optional>

#include "app/ForwardingOperator.h"
#include "app/RunFileNames.h"
#include "app/Settings.h"
#include "base/OperatorText.h"
#include "base/ResultCode.h"
#include "base/ScopedValue.h"
#include "base/Text.h"
#include "db/History.h"
#include "platform/LocalTime.h"
#include "ui/CiiViewerForm.h"
#include "ui/Dialogs.h"
#include "ui/HeadingLabel.h"
#include "ui/MainForm.h"
#include "ui/ResponsiveConnection.h"
#include "ui/RunInputGuard.h"
#include "ui/ScreenStyle.h"
#include "ui/SelectedRowDelegate.h"
#include "ui/Twips.h"

namespace edi::ui {
namespace {

// Lists the recent runs, shows the history rows and events of the selected one, and sends that run
// again when asked. Reload puts the runs into runs_ and into the upper grid in the same order, so
// a grid row number is an index into runs_, and the serial found that way drives the details, the
// viewer and the resend. A change of the current cell leads to ShowDetails, which reads the run
// afresh from the database. ResendSelected calls resend_ and then reloads. The constructor reads
// no runs, so Reload has to be called before the window is shown.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The width in twips serves both the heading label and the grid column under it, which keeps the
// two in line. The widths of either table below add up to 11280, within the 11520 of kGridWidth.
struct Column {
  const char* name;  // of its heading label
  const char* heading;
  int twips;
};

// The runs: serial, start, center, operator, the three stages, sends, the run's code.
const Column kRunColumns[] = {
    {"tit_tuban", "通番", 1080},   {"tit_date", "日付", 1320},    {"tit_time", "時刻", 1080},
    {"tit_cnt", "ｾﾝﾀｰｺｰﾄﾞ", 1680}, {"tit_tanto", "担当者", 1200}, {"tit_jushin", "抽出", 960},
    {"tit_henkan", "変換", 960},   {"tit_data", "送信", 960},     {"tit_kaisu", "送信回数", 1080},
    {"tit_kekka", "結果", 960},
};
// The selected run's rows.
const Column kRowColumns[] = {
    {"tit_edaban", "枝番", 540},  {"tit_shori", "処理", 1200},     {"tit_start", "開始", 2100},
    {"tit_end", "終了", 2100},    {"tit_endcd", "終了ｺｰﾄﾞ", 1080}, {"tit_detail", "詳細ｺｰﾄﾞ", 1080},
    {"tit_file", "ﾌｧｲﾙ名", 3180},
};
// In twips although the type is QSize; it goes through TwipsSize wherever pixels are needed.
constexpr QSize kWindowTwips(11640, 8880);
// Index of tit_file in kRowColumns, counted from 0. The cells array in ShowDetails has the file
// name at the same place, so the three have to change together.
constexpr int kFileColumn = 6;
constexpr int kGridLeft = 60;
// 60 + 11520 = 11580, which leaves the same 60 free at the right edge of a window 11640 wide.
constexpr int kGridWidth = 11520;
constexpr int kRowTwips = 300;
// Where the list of runs stands in the design.
constexpr QRect kRunsGridRect = TwipsRect(kGridLeft, 960, kGridWidth, 3600);

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect geometry) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(geometry);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, QRect geometry) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(geometry);
  // In a dialog a push button is auto-default unless told otherwise, and Enter pressed in another
  // control could then click one, the resend included.
  button->setAutoDefault(false);
  return button;
}

// Headings above a grid, one per column, as the main screen heads its grid.
template <std::size_t N>
void MakeHeadings(QWidget* parent, const Column (&columns)[N], int top) {
  // Each heading starts where the one before it ends: for the runs at 60, then 60 + 1080 = 1140,
  // then 1140 + 1320 = 2460.
  int left = kGridLeft;
  for (const Column& c : columns) {
    auto* heading = new HeadingLabel(QString::fromUtf8(c.heading), parent);
    heading->setObjectName(QString::fromLatin1(c.name));
    heading->setGeometry(TwipsRect(left, top, c.twips, 360));
    left += c.twips;
  }
}

// A grid of the window: Home and End go to the first and the last row (the rows are what is
// listed; the columns only scroll). With selectWithFocus its current row is shown selected only
// while the grid has the keyboard, so that a grid that is only read shows no selection.
class ListGrid : public QTableWidget {
 public:
  ListGrid(QWidget* parent, bool selectWithFocus) : QTableWidget(parent), selectWithFocus_(selectWithFocus) {}

 protected:
  // The current column is kept, so Home and End do not scroll the grid sideways. Without a current
  // cell the column is -1 and becomes 0. An empty grid has no row to go to and is left to the base
  // class.
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
    const int column = std::max(0, currentIndex().column());
    if (rowCount() > 0 && action == MoveHome) return model()->index(0, column);
    if (rowCount() > 0 && action == MoveEnd) return model()->index(rowCount() - 1, column);
    return QTableWidget::moveCursor(action, modifiers);
  }
  // clearSelection on leaving keeps the current cell, so coming back selects the row that was read
  // last. Freshly filled rows have no current cell yet, and the first one is taken.
  void focusInEvent(QFocusEvent* event) override {
    QTableWidget::focusInEvent(event);
    if (!selectWithFocus_ || rowCount() == 0) return;
    if (currentRow() < 0) setCurrentCell(0, 0);
    selectRow(currentRow());
  }
  // A pop-up such as a menu takes the keyboard only for a while, so the selection stays for it.
  void focusOutEvent(QFocusEvent* event) override {
    QTableWidget::focusOutEvent(event);
    if (selectWithFocus_ && event->reason() != Qt::PopupFocusReason) clearSelection();
  }

 private:
  bool selectWithFocus_;
};

// A grid looking like the main screen's: no heading rows, whole rows selected, gray below the
// last row.
template <std::size_t N>
QTableWidget* MakeGrid(QWidget* parent, const char* name, const Column (&columns)[N], QRect geometry,
                       bool selectWithFocus = false) {
  // The parent owns the grid; the pointer returned is only for use.
  auto* grid = new ListGrid(parent, selectWithFocus);
  grid->setObjectName(QString::fromLatin1(name));
  grid->setStyle(DesignStyle());
  grid->setGeometry(geometry);
  grid->setColumnCount(static_cast<int>(N));
  grid->horizontalHeader()->hide();
  grid->verticalHeader()->hide();
  // A header holds its sections to a minimum size taken from the style; lowering it to 1 lets the
  // design's own row heights and column widths stand.
  grid->horizontalHeader()->setMinimumSectionSize(1);
  grid->verticalHeader()->setMinimumSectionSize(1);
  // Fixed keeps the operator from dragging a column away from its heading, which is a separate
  // label. Code can still set widths, as ShowDetails does for the file column.
  grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grid->verticalHeader()->setDefaultSectionSize(Px(kRowTwips));
  for (int c = 0; c < static_cast<int>(N); ++c) grid->setColumnWidth(c, Px(columns[c].twips));
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab leaves the grid for the next control instead of stepping from cell to cell.
  grid->setTabKeyNavigation(false);
  grid->setWordWrap(false);
  grid->setFont(DesignFont(kGothic, 10.5));
  // 0 where the main screen's grid passes 1: there is no tick column here to leave out of the
  // frame.
  grid->setItemDelegate(new SelectedRowDelegate(grid, 0));
  QPalette palette = grid->palette();
  palette.setColor(QPalette::Base, QColor(128, 128, 128));
  grid->setPalette(palette);
  return grid;
}

// The grid takes ownership of the new item and deletes the one it replaces. ColourRow uses the
// items without a check, so a row's cells are all set before it is coloured.
void SetCell(QTableWidget* grid, int row, int column, const std::string& text) {
  auto* cell = new QTableWidgetItem(Q(text));
  cell->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Each cell carries its own background because the grid's Base colour is the gray meant for the
  // empty area.
  cell->setBackground(QGuiApplication::palette().color(QPalette::Active, QPalette::Button));
  grid->setItem(row, column, cell);
}

// Only an absent value becomes "-"; a text that is present but empty stays empty.
std::string Shown(const std::optional<std::string>& text) { return text ? *text : "-"; }

// Gives the first value under that column name. A null value and a name that the row does not have
// both give an empty text, so a misspelt column shows as a blank cell and raises no error.
std::string Value(const run::HistoryRowValues& row, const char* column) {
  for (const auto& [name, value] : row) {
    if (name == column) return value.value_or("");
  }
  return {};
}

// A history row's date and time as one text.
std::string Stamp(const run::HistoryRowValues& row, const char* date, const char* time) {
  const std::string d = run::DateText(Value(row, date));
  // At most the first 8 characters, the length of "07:00:05"; anything after them is cut. A
  // shorter or empty text passes unchanged, since position 0 is valid in it too.
  const std::string t = Value(row, time).substr(0, 8);
  // With neither date nor time the cell is empty rather than a lone blank. With only one of them
  // the blank between stays.
  return d.empty() && t.empty() ? std::string() : d + " " + t;
}

// What a resend asks of the operator while the history window is open over the main screen: the
// screens' own answers, but the boxes and the save dialog belong to the history window, so that
// they come above it and the keyboard goes back to it.
class HistoryScreenOperator : public app::ForwardingOperator {
 public:
  HistoryScreenOperator(app::OperatorInterface& screens, QWidget* window)
      : ForwardingOperator(screens), window_(window) {}

  std::optional<std::string> AskSaveFileName(const std::string& folder, const std::string& proposedName) override {
    return AskSaveFile(SaveFileRequest{.folder = folder, .proposedName = proposedName, .parent = window_});
  }
  void ShowMessage(const std::string& text) override { Tell(text, window_); }

 private:
  // Not owned. The object is made inside ResendSelected and gone before that call returns, so the
  // window outlives it.
  QWidget* window_;
};

}  // namespace

std::string OperatorEventLine(const db::RunEvent& e) {
  static const std::pair<const char*, const char*> kEvents[] = {
      {db::kEventStart, "開始"},    {"extraction", "抽出"},
      {"conversion", "変換"},       {"send", "送信"},
      {"serial", "通番"},           {"settings", "設定"},
      {"archive", "保管"},          {db::kEventEnd, "終了"},
      {db::kEventResend, "再送信"}, {db::kEventResendEnd, "再送信終了"},
  };
  // An event that the table does not know is shown under its stored name.
  std::string event = e.event;
  for (const auto& [name, shown] : kEvents) {
    if (e.event == name) event = shown;
  }
  std::string line = platform::LocalTextOf(e.loggedAt) + "  " + event;
  if (!e.code.empty()) {
    line += "  " + e.code;
    // The code's text is looked up among the run codes first and among the resend codes only when
    // that finds nothing, so a text known to both gets the run's sentence. A code known to neither
    // is shown without a sentence.
    std::optional<ResultCode> code = CodeOfText(e.code, CodePlace::kRun);
    if (!code) code = CodeOfText(e.code, CodePlace::kResend);
    if (code) line += " " + std::string(OperatorText(*code));
  }
  if (!e.reason.empty()) line += "  (" + e.reason + ")";
  return line + "  [" + e.machine + "]";
}

// Blanks around both values are dropped before they are compared. Kind "20" with detail 5300 gives
// "20 再送信"; the same kind with a detail that marks neither a resend nor a retry gives "20 送信". A
// kind that ProcessKindOf does not know comes back as it is, without words.
std::string HistoryRowKindText(const std::string& processKind, const std::string& detailCode) {
  const std::string kind = TrimBlanks(processKind);
  const std::string detail = TrimBlanks(detailCode);
  const std::optional<db::ProcessKind> known = db::ProcessKindOf(kind);
  if (!known) return kind;
  const char* words = "";
  switch (*known) {
    case db::ProcessKind::kRun: words = "処理"; break;
    case db::ProcessKind::kExtraction: words = "抽出"; break;
    case db::ProcessKind::kConvertCii:
    case db::ProcessKind::kConvertLocal: words = "変換"; break;
    case db::ProcessKind::kXmlForm: words = "XML変換"; break;
    case db::ProcessKind::kSend:
      words = kResendDetail == detail ? "再送信" : kRetryDetail == detail ? "再試行" : "送信";
      break;
  }
  return kind + " " + words;
}

// state is kept by reference and has to outlive the window. The center codes are moved into the
// form and fill the filter once; later changes to the caller's list do not reach it.
HistoryForm::HistoryForm(app::AppState& state, std::vector<std::string> centerCodes, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      state_(state),
      centerCodes_(std::move(centerCodes)) {
  setObjectName(QStringLiteral("HistoryForm"));
  setWindowTitle(QString::fromUtf8(kHistoryCaption));
  setFont(DesignFont(kPGothic, 9));
  setFixedSize(TwipsSize(kWindowTwips.width(), kWindowTwips.height()));

  MakeLabel(this, "lbl_CENTER", QStringLiteral("ｾﾝﾀｰｺｰﾄﾞ"), TwipsRect(120, 120, 1200, 360));
  centerFilter_ = new QComboBox(this);
  centerFilter_->setObjectName(QStringLiteral("CMB_CENTER"));
  centerFilter_->setGeometry(TwipsRect(1380, 120, 2160, 360));
  // This entry carries no data. Reload takes index 0 as no filter by center and reads the data of
  // the entries after it.
  centerFilter_->addItem(QString::fromUtf8(kAllCenters));
  for (const std::string& code : centerCodes_) centerFilter_->addItem(Q(code), Q(code));
  failedFilter_ = new QCheckBox(QStringLiteral("ｴﾗｰのみ(&E)"), this);
  failedFilter_->setObjectName(QStringLiteral("CHK_FAILED"));
  failedFilter_->setGeometry(TwipsRect(3780, 120, 1800, 360));

  MakeHeadings(this, kRunColumns, 600);
  runsGrid_ = MakeGrid(this, "GRID_RUNS", kRunColumns, kRunsGridRect);
  MakeHeadings(this, kRowColumns, 4680);
  // The run's rows are read with the keyboard too: Tab reaches them, the arrows and Page keys move
  // through every row, and the columns scroll to the whole file name.
  rowsGrid_ = MakeGrid(this, "GRID_ROWS", kRowColumns, TwipsRect(kGridLeft, 5040, kGridWidth, 1800), true);
  logList_ = new QListWidget(this);
  logList_->setObjectName(QStringLiteral("LST_LOG"));
  logList_->setGeometry(TwipsRect(kGridLeft, 6960, kGridWidth, 1200));
  logList_->setFont(DesignFont(kGothic, 9));
  // A long reason is broken into lines rather than cut.
  logList_->setWordWrap(true);
  logList_->setTextElideMode(Qt::ElideNone);
  // The items are laid out again when the list's width changes, as resizeEvent may do, so the line
  // breaks follow the new width.
  logList_->setResizeMode(QListView::Adjust);
  logList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  resendButton_ = MakeButton(this, "CMD_RESEND", QStringLiteral("再送信(&R)"), TwipsRect(120, 8340, 2475, 375));
  viewButton_ = MakeButton(this, "CMD_VIEW", QStringLiteral("内容(&V)"), TwipsRect(2715, 8340, 2475, 375));
  closeButton_ = MakeButton(this, "CMD_CLOSE", QStringLiteral("閉じる(&C)"), TwipsRect(9045, 8340, 2475, 375));

  // Each call puts the second control right after the first, so the chain is built from its start
  // to its end. The view button is reached before the resend button, although it stands to the
  // right of it.
  setTabOrder(centerFilter_, failedFilter_);
  setTabOrder(failedFilter_, runsGrid_);
  setTabOrder(runsGrid_, rowsGrid_);
  setTabOrder(rowsGrid_, logList_);
  setTabOrder(logList_, viewButton_);
  setTabOrder(viewButton_, resendButton_);
  setTabOrder(resendButton_, closeButton_);
  // Taken after the last control is made: one added below this loop would not move with the
  // window. resizeEvent works from these places and not from the current ones, so repeated
  // resizing does not add up.
  for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    designGeometry_.push_back({w, w->geometry()});
  }

  // Held in a member so that SetResend can replace it. The operator code is read from state_ when
  // the resend is called, not when the window is built.
  resend_ = [this](std::int32_t serial) {
    run::ResendServices services;
    // A resend reads EDI.ini again, as a run does.
    services.settingsForResend = [](const app::AppState& s) {
      return app::ReadSettings(s.where.SettingsPath(), s.where);
    };
    return run::Resend(state_, {serial, state_.operatorCode, run::SaveChoice::ByProgramId}, services);
  };

  // Connected only after the filter is filled: adding the first entry changes the combo box's
  // index, which would otherwise start a Reload from within the constructor.
  connect(centerFilter_, &QComboBox::currentIndexChanged, this, [this] { Reload(); });
  connect(failedFilter_, &QCheckBox::toggled, this, [this] { Reload(); });
  connect(runsGrid_, &QTableWidget::currentCellChanged, this, [this] { ShowDetails(); });
  connect(resendButton_, &QPushButton::clicked, this, [this] { ResendSelected(); });
  connect(viewButton_, &QPushButton::clicked, this, [this] { ViewSelected(); });
  connect(closeButton_, &QPushButton::clicked, this, &QDialog::reject);
  // The arrow keys move through the runs as soon as the window opens.
  runsGrid_->setFocus(Qt::OtherFocusReason);
}

// A window smaller than its design (a small or scaled screen): the list of runs gives up the
// height that is missing, everything below it moves up, and the grids and the log give up the
// width; the buttons on the right move with the right edge.
void HistoryForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  const QSize design = TwipsSize(kWindowTwips.width(), kWindowTwips.height());
  // A window as large as the design or larger gives 0 here, so nothing is stretched. One that is
  // 100 pixels lower and 40 narrower takes 100 from the height of the runs grid, moves what is
  // below up by 100, and takes 40 from the width of both grids and the log.
  const int dy = std::max(0, design.height() - height());
  const int dx = std::max(0, design.width() - width());
  // Compared by design position: the filters and the upper headings lie above the lower edge of
  // the runs grid and stay where they are. The heading labels keep their widths, as the grid
  // columns do.
  for (const auto& [widget, rect] : designGeometry_) {
    QRect r = rect;
    if (widget == runsGrid_) {
      r.setHeight(rect.height() - dy);
    } else if (rect.top() > kRunsGridRect.bottom()) {
      r.translate(0, -dy);
    }
    if (widget == runsGrid_ || widget == rowsGrid_ || widget == logList_) r.setWidth(rect.width() - dx);
    if (widget == closeButton_) r.translate(-dx, 0);
    widget->setGeometry(r);
  }
}

// resending_ is true only while ResendSelected is inside resend_, so a close event meets it only
// from an event loop running within that call.
void HistoryForm::closeEvent(QCloseEvent* event) {
  if (!resending_) {
    QDialog::closeEvent(event);
    return;
  }
  // The close box while a resend goes on: it goes on, and the operator is told so.
  event->ignore();
  Tell(kRunStillGoing, this);
}

void HistoryForm::ColourRow(QTableWidget* grid, int row, double colour) {
  const QColor c = ColourOr(colour, QColor(0, 0, 0));
  for (int col = 0; col < grid->columnCount(); ++col) grid->item(row, col)->setForeground(c);
}

bool HistoryForm::Reload() {
  // Read first, because the serial comes from runs_ and the grid's current row, and both change
  // below.
  const std::int32_t selected = SelectedSerial();
  run::RunFilter filter;
  if (centerFilter_->currentIndex() > 0) filter.center = centerFilter_->currentData().toString().toStdString();
  filter.failed = failedFilter_->isChecked();
  filter.last = kListed;
  std::vector<run::RunSummary> runs;
  bool read = true;
  try {
    // Thrown into the catch below, so a missing connection is told in the same way as a failed
    // query.
    if (!state_.db) throw std::runtime_error("no database connection");
    runs = run::ListRuns(*state_.db, filter);
  } catch (const std::exception& e) {
    Tell(DatabaseFailureText(kHistoryNotRead, e), this);
    // The method goes on with an empty list: the grid is emptied and the buttons are disabled,
    // rather than leaving old runs that look current.
    read = false;
  }
  runs_ = std::move(runs);

  // runs_ is already the new list while the grid still changes. With the signals blocked,
  // ShowDetails cannot run on a half-filled grid; it is called once by hand at the end.
  const QSignalBlocker quiet(runsGrid_);
  runsGrid_->clearContents();
  runsGrid_->setRowCount(static_cast<int>(runs_.size()));
  const app::StateColors& colors = state_.config.colors;
  for (int r = 0; r < static_cast<int>(runs_.size()); ++r) {
    const run::RunSummary& run = runs_[r];
    runsGrid_->setRowHeight(r, Px(kRowTwips));
    // In the order of kRunColumns, ten of each. A run without a code shows "open".
    const std::string cells[] = {app::SerialText(run.serial),
                                 run.date,
                                 run.time,
                                 run.center,
                                 Shown(run.operatorCode),
                                 Shown(run.stages[0]),
                                 Shown(run.stages[1]),
                                 Shown(run.stages[2]),
                                 std::to_string(run.sends),
                                 run.code ? *run.code : "open"};
    for (int c = 0; c < static_cast<int>(std::size(cells)); ++c) SetCell(runsGrid_, r, c, cells[c]);
    ColourRow(runsGrid_, r, run.Failed() ? colors.errorColor : colors.normalColor);
  }
  // With 120 selected before and 121, 120, 119 listed now, row 1 becomes current. When 120 is no
  // longer listed, or nothing was selected, it is row 0; for an empty list it stays -1.
  int current = runs_.empty() ? -1 : 0;
  for (int r = 0; r < static_cast<int>(runs_.size()); ++r) {
    if (runs_[r].serial == selected) current = r;
  }
  if (current >= 0) runsGrid_->setCurrentCell(current, 0);
  ShowDetails();
  return read;
}

// A serial that is not listed leaves the selection as it is. A move to another row runs
// ShowDetails through the grid's signal.
void HistoryForm::SelectSerial(std::int32_t serial) {
  for (int r = 0; r < static_cast<int>(runs_.size()); ++r) {
    if (runs_[r].serial == serial) runsGrid_->setCurrentCell(r, 0);
  }
}

// The grid's current row is -1 when there is none; that and a row beyond runs_ give 0, which the
// callers take as no run.
std::int32_t HistoryForm::SelectedSerial() const {
  const int row = runsGrid_->currentRow();
  return row >= 0 && row < static_cast<int>(runs_.size()) ? runs_[row].serial : 0;
}

void HistoryForm::ShowDetails() {
  // Emptied before anything is read, so that nothing of the run shown before remains when the
  // reading fails or no run is selected.
  rowsGrid_->clearContents();
  rowsGrid_->setRowCount(0);
  logList_->clear();
  const std::int32_t serial = SelectedSerial();
  // The resend button, disabled by ResendSelected, gets its state back here.
  resendButton_->setEnabled(serial != 0);
  viewButton_->setEnabled(serial != 0);
  if (serial == 0 || !state_.db) return;
  std::vector<run::HistoryRowValues> rows;
  try {
    rows = run::RunRows(*state_.db, serial);
  } catch (const std::exception& e) {
    // A failure goes into the log list and not into a box, which would come up again for each run
    // passed with the arrow keys. The rows stay empty and the events are still tried.
    logList_->addItem(Q(std::string("履歴を読み込めませんでした: ") + e.what()));
  }
  rowsGrid_->setRowCount(static_cast<int>(rows.size()));
  const app::StateColors& colors = state_.config.colors;
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const run::HistoryRowValues& row = rows[r];
    rowsGrid_->setRowHeight(r, Px(kRowTwips));
    const std::string endCode = Value(row, "終了コード");
    const std::string file = Value(row, "ファイル名");
    // In the order of kRowColumns. The file cell is what follows the last slash: in
    // "archive/2025/a.cii" that slash is at 12, so the text from 13 on, "a.cii", is shown. A name
    // without a slash is shown whole.
    const std::string cells[] = {
        Value(row, "枝番"),
        HistoryRowKindText(Value(row, "処理種別"), Value(row, "詳細コード")),
        Stamp(row, "処理開始日付", "処理開始時刻"),
        Stamp(row, "処理終了日付", "処理終了時刻"),
        endCode,
        Value(row, "詳細コード"),
        TrimBlanks(file.substr(file.rfind('/') == std::string::npos ? 0 : file.rfind('/') + 1))};
    for (int c = 0; c < static_cast<int>(std::size(cells)); ++c) SetCell(rowsGrid_, r, c, cells[c]);
    // The cell has only the name; the tool tip has the whole stored path.
    rowsGrid_->item(r, kFileColumn)->setToolTip(Q(TrimBlanks(file)));
    // A row without an end code is not counted as failed and keeps the normal colour.
    const bool failed = !TrimBlanks(endCode).empty() && TrimBlanks(endCode) != kResultOk;
    ColourRow(rowsGrid_, r, failed ? colors.errorColor : colors.normalColor);
  }
  // The file column as wide as its longest name: nothing is cut, the grid scrolls to it.
  int fileWidth = Px(kRowColumns[kFileColumn].twips);
  const QFontMetrics metrics(rowsGrid_->font());
  for (int r = 0; r < rowsGrid_->rowCount(); ++r) {
    fileWidth = std::max(fileWidth, metrics.horizontalAdvance(rowsGrid_->item(r, kFileColumn)->text()) + 12);
  }
  // Worked out anew for each run from the design width upwards, so one run's long name does not
  // keep the column wide for the next.
  rowsGrid_->setColumnWidth(kFileColumn, fileWidth);
  // setRowCount(0) above dropped the current cell and its selection. A grid that already has the
  // keyboard gets no new focusInEvent, so its first row is selected here.
  if (rowsGrid_->hasFocus() && rowsGrid_->rowCount() > 0) {
    rowsGrid_->setCurrentCell(0, 0);
    rowsGrid_->selectRow(0);
  }
  // The reasons: the run's events, written by whichever machine of the site ran it.
  try {
    // In a try of its own, so that the rows already shown stay when only the events cannot be
    // read.
    for (const db::RunEvent& e : run::RunStory(*state_.db, serial)) logList_->addItem(Q(OperatorEventLine(e)));
  } catch (const std::exception& e) {
    logList_->addItem(Q(std::string("履歴を読み込めませんでした: ") + e.what()));
  }
}

void HistoryForm::ViewSelected() {
  const std::int32_t serial = SelectedSerial();
  if (serial == 0) return;
  CiiViewerForm viewer(state_, this);
  if (!ApplyScreenStyleOrEnd(&viewer, state_.config.display)) return;
  // A serial other than 0 means that the current row is a valid index into runs_. When the run
  // cannot be opened, the viewer goes away without having been shown.
  if (!viewer.OpenRun(serial, runs_[static_cast<std::size_t>(runsGrid_->currentRow())].center)) return;
  // Fitted before it is centred, since the centre depends on the final size.
  FitToScreen(&viewer);
  CenterOnScreen(&viewer);
  // A timer of 0 fires only once exec below runs its event loop, when the viewer is up. The viewer
  // is the timer's context object, so the call is dropped if the viewer is gone first.
  if (onViewerShown) QTimer::singleShot(0, &viewer, [this, &viewer] { onViewerShown(viewer); });
  viewer.exec();
}

void HistoryForm::ResendSelected() {
  const std::int32_t serial = SelectedSerial();
  if (serial == 0 || !resend_) return;
  // Made into text now; the runs_ entries are replaced by the Reload at the end.
  const QString serialText = Q(app::SerialText(serial));
  const QString center = Q(runs_[runsGrid_->currentRow()].center);
  if (!AskYesNoWarning(QString::fromUtf8(kResendQuestion).arg(serialText, center).toStdString(), this)) return;
  // Not enabled again in this method itself: the ways out from here lead to Reload, and its
  // ShowDetails does it.
  resendButton_->setEnabled(false);
  run::ResendOutcome resent;
  {
    // The window takes no keys or clicks while the resend goes on; its boxes and dialogs do.
    RunInputGuard guard(this);
    // Without a screen operator in state_.ui there is nothing to forward to, and none is put in
    // its place.
    std::optional<HistoryScreenOperator> own;
    if (state_.ui) own.emplace(*state_.ui, this);
    {
      // Declared after own, so state_.ui is put back before the object it points to is destroyed,
      // even when an exception passes through.
      const ScopedValue<app::OperatorInterface*> ui(state_.ui, own ? &*own : state_.ui);
      const ScopedValue<bool> resending(resending_, true);
      try {
        resent = resend_(serial);
      } catch (const std::exception& e) {
        // An exception becomes an ordinary failure, so the operator is told of it by the same
        // branches as of other failures.
        resent.outcome = Outcome::Failure(kResultFailure, e.what());
      }
    }
    // Done while the guard still holds and before a box opens below, so that a key pressed during
    // the resend does not answer that box.
    guard.DropPendingInput();
  }
  const Outcome& o = resent.outcome;
  const QString code = Q(o.code.Text());
  // What happened in a sentence, then what the code says in one, then the reason for support.
  if (resent.lockRefused) {
    // The reason stands alone here, without the serial or a code.
    Tell(o.reason, this);
  } else if (resent.refused) {
    Tell(QString::fromUtf8(kResendRefusedMessage).arg(serialText, code).toStdString() + "\n" +
             OperatorMessage(o.code, o.reason),
         this);
  } else if (o.code == kDeliveredNotRecorded) {
    // Asked before the plain failure, because the run did go out: the text warns against sending
    // it again, where the failure message would invite that.
    Tell(WithDetail(QString::fromUtf8(kResentNotRecordedMessage).arg(serialText, code).toStdString(), o.reason), this);
  } else if (!o.Ok()) {
    Tell(QString::fromUtf8(kResendFailedMessage).arg(serialText, code).toStdString() + "\n" +
             OperatorMessage(o.code, o.reason),
         this);
  } else {
    Tell(QString::fromUtf8(kResentMessage).arg(serialText).toStdString(), this);
  }
  // Read again after a refusal or a failure too, as the run's rows and events may have grown.
  Reload();
  SelectSerial(serial);
}

}  // namespace edi::ui
