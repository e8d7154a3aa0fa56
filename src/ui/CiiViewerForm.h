#pragma once
// A look inside a run (内容(V) of the history window): the run's archived CII file as a tree, the
// header fields by name, each message with its elements (tag, name from the definitions where
// known, value), groups and repetitions, as edi dump shows them; an XML center's documents beside
// it. The archived file is checked against the archive's record of the run while it is shown
// (read whole beside the screens, so that a large file shows at once). A CII file can also be
// opened from disk. Read-only; every part is reached with the keyboard: Ctrl+F to the search box,
// Enter or F3 for the next element whose name or value holds the text, Esc to close. Styled from
// [Setting0] like the other screens.
#include <QDialog>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "app/AppState.h"
#include "cii/Definitions.h"
#include "run/Archive.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTimer;
class QTreeView;

namespace edi::ui {

class CiiFileModel;

inline const char* const kCiiViewerCaption = "送信内容";
// The run has no send file in the archive (serial filled in).
inline const char* const kNothingArchived = "通番 %1 の送信ファイルはアーカイブにありません。";

class CiiViewerForm : public QDialog {
  Q_OBJECT
 public:
  explicit CiiViewerForm(app::AppState& state, QWidget* parent = nullptr);
  ~CiiViewerForm() override;

  // The archived CII file of the run (and an XML center's documents), its check against the
  // archive's record begun. False, with the reason told, when the archive holds no such file.
  bool OpenRun(std::int32_t serial, const std::string& centerCode);
  // A CII file from disk, not checked. False, with the reason told, when it cannot be read.
  bool OpenFile(const std::string& path);

  // The next element (or field, or message) after the current one whose name or value holds the
  // search text, read on through the file as far as it takes, beside the screen; from the
  // beginning again after the end.
  void FindNext();
  // True while a search reads on.
  bool Searching() const;

  QTreeView* Tree() const { return tree_; }
  QLineEdit* SearchBox() const { return searchBox_; }
  QLabel* CheckLabel() const { return check_; }
  QLabel* SearchLabel() const { return searchState_; }
  QTabWidget* Documents() const { return documents_; }
  CiiFileModel* Model() const { return model_.get(); }

  // The most of an XML document that is shown.
  static constexpr std::size_t kDocumentShown = 4 << 20;

  // Esc and the close box: a search that reads on ends first, the window on the next.
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct Search;
  bool Show(const std::string& path);
  void ShowDocuments(const std::vector<std::string>& paths);
  void StartCheck(const std::string& oldFileFolder, std::int32_t serial, const std::string& name);
  void ShowCheck(const run::ArchivedFileCheck& check);
  void StopCheck();
  void SearchSome();
  void EndSearch(const QString& state);
  void OpenFromDisk();
  const cii::RecordLayout* LayoutOf(const std::string& infoKind, const std::string& bpid);

  app::AppState& state_;
  std::unique_ptr<CiiFileModel> model_;
  std::map<std::pair<std::string, std::string>, std::optional<cii::RecordLayout>> layouts_;
  QLabel* file_;
  QLabel* check_;
  QLineEdit* searchBox_;
  QPushButton* findButton_;
  QLabel* searchState_;
  QSplitter* split_;
  QTreeView* tree_;
  QTabWidget* documents_;
  QPushButton* openButton_;
  QPushButton* closeButton_;
  std::unique_ptr<Search> search_;
  QTimer* searchTimer_;
  bool inSearchSlice_ = false;
  std::thread checker_;
  std::atomic<bool> stopCheck_{false};
};

}  // namespace edi::ui
