#pragma once
// The history window (F3 "履歴" of the main screen): the recent runs, newest first, failed runs in
// the [COLOR] エラー colour, filtered by center and by failure; the selected run's history rows and
// its events (as the database holds them for every machine of the site) below; "再送信" sends the selected run again
// from the archive (run/Resend.h), after the question the other screens ask.
#include <QDialog>
#include <QRect>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/AppState.h"
#include "db/RunEvents.h"
#include "run/Resend.h"
#include "run/RunHistory.h"

class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace edi::ui {

class CiiViewerForm;

inline const char* const kHistoryCaption = "処理履歴";
inline const char* const kAllCenters = "全センター";
// The listing could not be read: followed by the reason.
inline const char* const kHistoryNotRead = "履歴を読み込めませんでした。";
// The question before a resend, and what the operator is told afterwards (serial and code filled in).
inline const char* const kResendQuestion = "通番 %1 (%2) を再送信してもよろしいですか";
inline const char* const kResentMessage = "通番 %1 を再送信しました。";
inline const char* const kResendFailedMessage = "通番 %1 の再送信に失敗しました (%2)。";
inline const char* const kResendRefusedMessage = "通番 %1 は再送信できません (%2)。";
inline const char* const kResentNotRecordedMessage =
    "通番 %1 を再送信しましたが、履歴を書き込めませんでした (%2)。もう一度送信しないでください。";

class HistoryForm : public QDialog {
  Q_OBJECT
 public:
  // centerCodes: the centers of the main screen, offered by the center filter.
  HistoryForm(app::AppState& state, std::vector<std::string> centerCodes, QWidget* parent = nullptr);

  // The resend of a serial: by default run::Resend with the settings read again from EDI.ini, the
  // save dialog asked for method "W"; tests replace it.
  using ResendCall = std::function<run::ResendOutcome(std::int32_t serial)>;
  void SetResend(ResendCall resend) { resend_ = std::move(resend); }

  // Reads the runs again with the filters; keeps the selected run selected when it is still
  // listed, else selects the newest. False (with the reason shown) when the history cannot be read.
  bool Reload();
  // Selects the run of that serial when it is listed.
  void SelectSerial(std::int32_t serial);
  // The serial of the selected run; 0 when none.
  std::int32_t SelectedSerial() const;
  // Asks, then resends the selected run and tells the outcome; the listing is read again.
  void ResendSelected();
  // "内容(V)": the selected run's archived CII file (and XML documents) in the look inside a run
  // (CiiViewerForm), modal over this window.
  void ViewSelected();
  // Told once the look inside a run is shown and waits for the operator (tests).
  std::function<void(CiiViewerForm&)> onViewerShown;

  const std::vector<run::RunSummary>& Runs() const { return runs_; }
  QTableWidget* RunsGrid() const { return runsGrid_; }
  QTableWidget* RowsGrid() const { return rowsGrid_; }
  QListWidget* LogList() const { return logList_; }
  QComboBox* CenterFilter() const { return centerFilter_; }
  QCheckBox* FailedFilter() const { return failedFilter_; }
  QPushButton* ResendButton() const { return resendButton_; }
  QPushButton* ViewButton() const { return viewButton_; }

  // The runs listed at most.
  static constexpr int kListed = 500;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowDetails();
  void ColourRow(QTableWidget* grid, int row, double colour);

  app::AppState& state_;
  std::vector<std::string> centerCodes_;
  ResendCall resend_;
  std::vector<run::RunSummary> runs_;
  QComboBox* centerFilter_;
  QCheckBox* failedFilter_;
  QTableWidget* runsGrid_;
  QTableWidget* rowsGrid_;
  QListWidget* logList_;
  QPushButton* resendButton_;
  QPushButton* viewButton_;
  QPushButton* closeButton_;
  bool resending_ = false;
  // Where each control stands in the design, for a window made smaller than its design.
  std::vector<std::pair<QWidget*, QRect>> designGeometry_;
};

// An event of a run as the window lists it: the writer's local time, the event in Japanese, its
// code with the code's sentence, the reason in words (names, the server's answer) in parentheses,
// and the machine that wrote it, e.g. "2025/06/02 07:00:05  送信  5100
// メールの送信、またはファイルへの保存に失敗しました。  (Error 7: ...)  [host1]".
std::string OperatorEventLine(const db::RunEvent& event);

// The kind of a history row in words ("20" with detail 5300: "再送信"); the code itself when it
// names no kind.
std::string HistoryRowKindText(const std::string& processKind, const std::string& detailCode);

}  // namespace edi::ui
