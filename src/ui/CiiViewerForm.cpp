// The look inside a run: its CII file as a tree, its XML documents, the check against the archive.
#include "ui/CiiViewerForm.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStringDecoder>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>

#include "app/RunContext.h"
#include "app/RunFileNames.h"
#include "base/OperatorText.h"
#include "base/ScopedValue.h"
#include "cii/CiiDump.h"
#include "platform/Cp932.h"
#include "platform/SafeFile.h"
#include "transport/MailTransport.h"
#include "ui/CiiFileModel.h"
#include "ui/Dialogs.h"
#include "ui/ScreenStyle.h"
#include "ui/Twips.h"

namespace edi::ui {
namespace {

// Takes the bytes as UTF-8, so text in another encoding has to be converted before it comes here,
// as DocumentText does with FromSjis.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// A search looks at the file for this long at a time, then lets the screen go on.
constexpr std::chrono::milliseconds kSearchSlice{40};
// Before the item itself: a search from there looks at the item too.
constexpr int kBeforeItem = CiiFileModel::kItemItself - 1;

// The object name is given by the caller as Latin-1 text; the label becomes a child of parent,
// which deletes it.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text = {}) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextInteractionFlags(Qt::NoTextInteraction);
  return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  // Buttons in a QDialog are auto-default unless told otherwise, and Enter in the search box would
  // then press one of them besides starting the search.
  button->setAutoDefault(false);
  return button;
}

// The first bytes of a document, as text: the encoding its declaration names (Shift_JIS as code
// page 932), UTF-16 by its byte order mark, UTF-8 otherwise. Cut at a line end.
QString DocumentText(const std::string& path, bool& cut) {
  // One byte more than is shown is asked for: if it arrives, the file is longer than the limit. A
  // file of exactly kDocumentShown bytes fills all but that byte and counts as whole.
  std::string bytes(CiiViewerForm::kDocumentShown + 1, '\0');
  try {
    platform::InputFile in(platform::OpenForReading(path, platform::Links::kFollow));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
  } catch (const std::system_error& e) {
    // The failure is returned as the document's text, so the tab still appears and says why it is
    // empty; cut is set so that the note about a shortened text stays hidden.
    cut = false;
    return QStringLiteral("（読み込めませんでした: %1）").arg(Q(e.what()));
  }
  cut = bytes.size() > CiiViewerForm::kDocumentShown;
  if (cut) {
    bytes.resize(CiiViewerForm::kDocumentShown);
    // Ending after the last line feed also keeps a multi-byte character from being split at the
    // limit. Without any line feed the text stays cut at the limit itself.
    const std::size_t lineEnd = bytes.rfind('\n');
    if (lineEnd != std::string::npos) bytes.resize(lineEnd + 1);
  }
  // The byte order mark is looked at before the declaration, because in UTF-16 the declaration's
  // letters are two bytes each and the search for it below would not match.
  if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) {
    QStringDecoder utf16(QStringDecoder::Utf16);
    // An odd last byte is dropped. The cut above can leave one: in little-endian text a line feed
    // is 0A 00, so with the 0A at offset 10 the text was resized to 11 bytes, and 10 are decoded.
    return utf16(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size() & ~std::size_t{1})));
  }
  // Only the first 200 bytes are searched, so that the word "encoding" further down in the data is
  // not taken for the declaration.
  const std::string head = bytes.substr(0, 200);
  static const std::regex declared(R"(encoding\s*=\s*["']([A-Za-z0-9_.:-]+)["'])", std::regex::icase);
  std::smatch m;
  std::string encoding = std::regex_search(head, m, declared) ? m[1].str() : "UTF-8";
  // Lower case makes the comparisons below independent of how the document writes the name, such
  // as "Shift_JIS" or "SHIFT_JIS".
  std::transform(encoding.begin(), encoding.end(), encoding.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (encoding == "shift_jis" || encoding == "windows-31j" || encoding == "cp932" || encoding == "sjis") {
    QString text;
    std::size_t start = 0;
    // Line by line, so that a byte that is no character costs only its line.
    while (start < bytes.size()) {
      std::size_t end = bytes.find('\n', start);
      // The line feed belongs to its line, and a last line without one runs to the end of the
      // bytes. So end is greater than start on each round and the loop comes to its end.
      end = end == std::string::npos ? bytes.size() : end + 1;
      try {
        text += Q(FromSjis(std::string_view(bytes).substr(start, end - start)));
      } catch (const EncodingError&) {
        text += QStringLiteral("（Shift_JISとして読めない行）\n");
      }
      start = end;
    }
    return text;
  }
  // A name that Qt has no decoder for falls through to UTF-8 below, so the document is still
  // shown, if perhaps with replacement characters.
  if (encoding != "utf-8" && encoding != "utf8") {
    QStringDecoder decoder(encoding.c_str());
    if (decoder.isValid()) return decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  }
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The text for each outcome of the check. An unreadable file leaves the switch and gets the last
// message, which carries the reason.
QString CheckText(const run::ArchivedFileCheck& c) {
  switch (c.state) {
    case run::ArchivedFileState::kAsArchived:
      return QStringLiteral("アーカイブの記録と一致しました（%1 バイト、SHA-256 %2）")
          .arg(c.found.size)
          .arg(Q(c.found.sha256));
    case run::ArchivedFileState::kChanged:
      return QStringLiteral(
                 "アーカイブの記録と一致しません。送信したときのファイルとは異なります"
                 "（記録: %1 バイト、SHA-256 %2 / 現在: %3 バイト、SHA-256 %4）")
          .arg(c.recorded.size)
          .arg(Q(c.recorded.sha256))
          .arg(c.found.size)
          .arg(Q(c.found.sha256));
    case run::ArchivedFileState::kNotRecorded:
    case run::ArchivedFileState::kNoRecord:
      return QStringLiteral("アーカイブの記録がないファイルのため、照合できません。");
    case run::ArchivedFileState::kUnreadable: break;
  }
  return QStringLiteral("アーカイブの記録と照合できませんでした。(%1)").arg(Q(c.reason));
}

// Decides the colour in ShowCheck. A file without a record is not a failure: there was nothing to
// compare it with.
bool CheckFailed(const run::ArchivedFileCheck& c) {
  return c.state == run::ArchivedFileState::kChanged || c.state == run::ArchivedFileState::kUnreadable;
}

}  // namespace

// The state of one search, kept between the time slices of SearchSome. It exists exactly while a
// search runs, which is what Searching() tests. row and after move on; startRow and startPlace
// stay, to tell when the round is complete.
struct CiiViewerForm::Search {
  QString text;
  std::string needle;  // the text in UTF-8
  int row = 0;         // the item looked at next
  int after = kBeforeItem;
  int startRow = 0;
  int startPlace = kBeforeItem;
  bool wrapped = false;
  // Reads the items in turn from readerRow on, listed or not: what is not listed yet is listed
  // only up to a match, at once.
  std::unique_ptr<cii::CiiInput> input;
  // Made on *input, hence declared after it: members are destroyed in reverse order, so the reader
  // goes before the input it reads from.
  std::unique_ptr<cii::DumpReader> reader;
  // The row of the item the reader gives next, -1 before there is a reader. While it equals row
  // the reader simply reads on; otherwise it is made anew at the right position.
  int readerRow = -1;
};

CiiViewerForm::CiiViewerForm(app::AppState& state, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint),
      state_(state) {
  setObjectName(QStringLiteral("CiiViewerForm"));
  setWindowTitle(QString::fromUtf8(kCiiViewerCaption));
  setFont(DesignFont(kPGothic, 9));
  resize(TwipsSize(15000, 9600));

  file_ = MakeLabel(this, "lbl_FILE");
  check_ = MakeLabel(this, "lbl_CHECK");
  check_->setWordWrap(true);
  auto* searchHeading = MakeLabel(this, "tit_SEARCH", QStringLiteral("検索(Ctrl+F)"));
  searchBox_ = new QLineEdit(this);
  searchBox_->setObjectName(QStringLiteral("TXT_SEARCH"));
  searchBox_->setMinimumWidth(Px(3600));
  findButton_ = MakeButton(this, "CMD_FIND", QStringLiteral("次を検索(F3)"));
  searchState_ = MakeLabel(this, "lbl_SEARCH");

  tree_ = new QTreeView(this);
  tree_->setObjectName(QStringLiteral("TREE_CII"));
  tree_->setFont(DesignFont(kGothic, 10.5));
  tree_->setUniformRowHeights(true);  // a long file scrolls without measuring every row
  tree_->setAllColumnsShowFocus(true);
  tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree_->setTextElideMode(Qt::ElideRight);
  documents_ = new QTabWidget(this);
  documents_->setObjectName(QStringLiteral("TAB_XML"));
  documents_->hide();
  split_ = new QSplitter(Qt::Horizontal, this);
  split_->addWidget(tree_);
  split_->addWidget(documents_);
  split_->setChildrenCollapsible(false);

  openButton_ = MakeButton(this, "CMD_OPEN", QStringLiteral("ファイルを開く(&O)"));
  closeButton_ = MakeButton(this, "CMD_CLOSE", QStringLiteral("閉じる(&C)"));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(file_);
  layout->addWidget(check_);
  auto* searchRow = new QHBoxLayout;
  searchRow->addWidget(searchHeading);
  searchRow->addWidget(searchBox_);
  searchRow->addWidget(findButton_);
  searchRow->addWidget(searchState_, 1);
  layout->addLayout(searchRow);
  layout->addWidget(split_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(openButton_);
  buttons->addStretch(1);
  buttons->addWidget(closeButton_);
  layout->addLayout(buttons);

  setTabOrder(searchBox_, findButton_);
  setTabOrder(findButton_, tree_);
  setTabOrder(tree_, documents_);
  setTabOrder(documents_, openButton_);
  setTabOrder(openButton_, closeButton_);

  searchTimer_ = new QTimer(this);
  // With an interval of 0 the timer fires whenever the event loop has nothing else waiting, so
  // slices of the search alternate with input and painting.
  searchTimer_->setInterval(0);
  connect(searchTimer_, &QTimer::timeout, this, [this] { SearchSome(); });
  connect(findButton_, &QPushButton::clicked, this, [this] { FindNext(); });
  connect(searchBox_, &QLineEdit::returnPressed, this, [this] { FindNext(); });
  connect(openButton_, &QPushButton::clicked, this, [this] { OpenFromDisk(); });
  // The slot is virtual, so the click arrives in this class's reject(): while a search runs, the
  // button ends the search and the window stays.
  connect(closeButton_, &QPushButton::clicked, this, &QDialog::reject);
  auto* find = new QShortcut(QKeySequence::Find, this);
  connect(find, &QShortcut::activated, this, [this] {
    searchBox_->setFocus(Qt::ShortcutFocusReason);
    searchBox_->selectAll();
  });
  auto* next = new QShortcut(QKeySequence(Qt::Key_F3), this);
  connect(next, &QShortcut::activated, this, [this] { FindNext(); });
  // The search box has the focus colour of the text boxes while it has the keyboard.
  searchBox_->installEventFilter(this);
  tree_->setFocus(Qt::OtherFocusReason);
}

// The checking thread uses this object and has to be finished before the members go. The tree is a
// child widget and outlives the members, so it lets go of the model before model_ destroys it.
CiiViewerForm::~CiiViewerForm() {
  StopCheck();
  tree_->setModel(nullptr);
}

// Only watches: the event is passed on to the base class, and the search box still handles its own
// focus change.
bool CiiViewerForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == searchBox_ && event->type() == QEvent::FocusIn) FocusEntered(searchBox_, state_.config.display);
  if (watched == searchBox_ && event->type() == QEvent::FocusOut) FocusLeft(searchBox_, state_.config.display);
  return QDialog::eventFilter(watched, event);
}

void CiiViewerForm::keyPressEvent(QKeyEvent* event) {
  // Enter in the tree opens or closes the item; it never closes the window.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && tree_->hasFocus()) {
    const QModelIndex current = tree_->currentIndex();
    // The current cell may be in any column, but a tree view expands rows by their first column,
    // hence siblingAtColumn(0).
    if (current.isValid())
      tree_->setExpanded(current.siblingAtColumn(0), !tree_->isExpanded(current.siblingAtColumn(0)));
    return;
  }
  QDialog::keyPressEvent(event);
}

void CiiViewerForm::reject() {
  // Esc while a search reads on ends the search, not the window.
  if (Searching()) {
    EndSearch(QStringLiteral("検索を中止しました"));
    return;
  }
  QDialog::reject();
}

// Looks a layout up in the database once for each pair of infoKind and bpid. The entry is made
// before the lookup, so a failed one stays empty and later calls return nullptr without asking
// again; the same holds for a pair first asked for without a database. The pointer returned points
// into layouts_.
const cii::RecordLayout* CiiViewerForm::LayoutOf(const std::string& infoKind, const std::string& bpid) {
  auto [at, added] = layouts_.try_emplace({infoKind, bpid});
  if (added && state_.db) {
    try {
      at->second = cii::LoadLayout(*state_.db, 'E', infoKind, bpid);
    } catch (const std::exception&) {
      // No names for this group; the elements show as edi dump shows them.
    }
  }
  return at->second ? &*at->second : nullptr;
}

// Puts a new file into the tree. The model is built aside first: when the file cannot be opened,
// the operator is told and the tree keeps the file it had. A running search is ended beforehand,
// because its rows and its reader belong to the old file.
bool CiiViewerForm::Show(const std::string& path) {
  EndSearch({});
  std::unique_ptr<CiiFileModel> model;
  try {
    model = std::make_unique<CiiFileModel>(
        path, [this](const std::string& infoKind, const std::string& bpid) { return LayoutOf(infoKind, bpid); },
        ColourOr(state_.config.colors.errorColor, QColor(Qt::red)));
  } catch (const std::exception& e) {
    Tell(WithDetail("ファイルを開けませんでした。", e.what()), this);
    return false;
  }
  // The tree changes over to the new model before the assignment to model_ destroys the old one;
  // the other way round it would hold a dangling pointer in between.
  tree_->setModel(model.get());
  model_ = std::move(model);
  // One width in twips for each column, in the order of CiiFileModel::Column; a new column needs a
  // width here, or the loop reads past the array.
  const int widths[] = {3000, 2400, 750, 4800, 1200};
  for (int c = 0; c < CiiFileModel::kColumnCount; ++c) tree_->setColumnWidth(c, Px(widths[c]));
  // The model has read nothing yet, so a first portion is listed here; without it there might be
  // no row to make current.
  if (model_->canFetchMore({})) model_->fetchMore({});
  if (model_->rowCount() > 0) tree_->setCurrentIndex(model_->index(0, 0));
  file_->setText(QStringLiteral("%1  (%2 バイト)").arg(Q(path)).arg(model_->FileSize()));
  return true;
}

// Shows an archived run: its CII file first, then its documents, then the check in the background.
// When the CII file is missing or cannot be opened it returns false before title, documents and
// check are touched.
bool CiiViewerForm::OpenRun(std::int32_t serial, const std::string& centerCode) {
  const app::RunContext run = app::MakeRunContext(serial, centerCode, state_.config.paths);
  const std::string folder = state_.config.paths.oldFileFolder;
  const std::string name = run.FileName(".CII");
  std::error_code ec;
  // Folder and file name are joined as they are, so the configured folder has to end with its
  // separator. The error code keeps is_regular_file from throwing, and a failure there counts as
  // no file.
  if (folder.empty() || !std::filesystem::is_regular_file(folder + name, ec)) {
    Tell(WithDetail(QString::fromUtf8(kNothingArchived).arg(Q(run.serialText)).toStdString(), folder + name), this);
    return false;
  }
  if (!Show(folder + name)) return false;
  setWindowTitle(
      QStringLiteral("%1 - 通番 %2 (%3)").arg(QString::fromUtf8(kCiiViewerCaption), Q(run.serialText), Q(centerCode)));
  // An XML center's documents: the archived files named as its mail attaches them.
  std::vector<std::string> names;
  try {
    // The record names what was archived for the run. Without a record, the files whose names
    // begin with the serial text are the candidates; the pattern below picks the documents from
    // either list.
    if (std::optional<run::ArchiveRecord> record = run::ReadArchiveRecord(folder, serial)) {
      for (const auto& [archived, digest] : *record) names.push_back(archived);
    } else {
      names = platform::FilesBeginningWith(folder, run.serialText).names;
    }
  } catch (const std::exception&) {
    // Without a readable record the documents are not shown; the check says why.
  }
  const std::regex document(transport::AttachmentPattern(run, "X"), std::regex::icase);
  std::vector<std::string> documents;
  for (const std::string& n : names) {
    if (std::regex_match(n, document)) documents.push_back(n);
  }
  // The tabs then stand in the order of their names, whichever source the names came from.
  std::sort(documents.begin(), documents.end());
  std::vector<std::string> paths;
  for (const std::string& d : documents) paths.push_back(folder + d);
  ShowDocuments(paths);
  StartCheck(folder, serial, name);
  return true;
}

bool CiiViewerForm::OpenFile(const std::string& path) {
  StopCheck();
  if (!Show(path)) return false;
  setWindowTitle(QString::fromUtf8(kCiiViewerCaption));
  ShowDocuments({});
  check_->setText(QStringLiteral("アーカイブの外のファイルです（記録との照合はしません）。"));
  // Takes back the error colour that the check of an earlier run may have left on the label.
  check_->setPalette(palette());
  return true;
}

void CiiViewerForm::OpenFromDisk() {
  const std::optional<std::string> chosen =
      AskOpenFile(OpenFileRequest{.folder = state_.config.paths.oldFileFolder, .parent = this});
  // A cancelled dialog gives no path, and what is shown stays as it is.
  if (chosen) OpenFile(*chosen);
}

void CiiViewerForm::ShowDocuments(const std::vector<std::string>& paths) {
  while (documents_->count() > 0) {
    // removeTab only takes the page out of the tab widget and does not delete it, so the page is
    // deleted here, along with its label and text box.
    QWidget* page = documents_->widget(0);
    documents_->removeTab(0);
    delete page;
  }
  for (const std::string& path : paths) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    auto* note = MakeLabel(page, "lbl_XML");
    auto* text = new QPlainTextEdit(page);
    text->setObjectName(QStringLiteral("TXT_XML"));
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    text->setTabChangesFocus(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setFont(DesignFont(kGothic, 10));
    bool cut = false;
    text->setPlainText(DocumentText(path, cut));
    const std::string name = std::filesystem::path(path).filename().string();
    // The shift by 20 bits turns bytes into MB: a limit of 4194304 bytes would read as 4.
    note->setText(QStringLiteral("先頭の %1 MB だけを表示しています。").arg(kDocumentShown >> 20));
    note->setVisible(cut);
    column->addWidget(note);
    column->addWidget(text, 1);
    documents_->addTab(page, Q(name));
  }
  documents_->setVisible(!paths.empty());
  // Tree and documents share the width 3 to 2, for example 600 and 400 of 1000 pixels; the
  // splitter fits the numbers to the room it really has.
  if (!paths.empty()) split_->setSizes({width() * 3 / 5, width() * 2 / 5});
}

// Compares the file with the archive's record on a thread of its own, so that a large file does
// not hold up the screen.
void CiiViewerForm::StartCheck(const std::string& oldFileFolder, std::int32_t serial, const std::string& name) {
  // The earlier thread has to be joined first: assigning to a std::thread that is still joinable
  // ends the program. Only then may the flag go back to false, or the old check could miss its
  // stop.
  StopCheck();
  stopCheck_ = false;
  check_->setText(QStringLiteral("アーカイブの記録と照合しています…"));
  check_->setPalette(palette());
  // The strings are captured by copy, because the caller's may be gone while the thread still
  // runs. The thread itself touches no widget; it only reads stopCheck_ and posts the result.
  checker_ = std::thread([this, oldFileFolder, serial, name] {
    run::ArchivedFileCheck check =
        run::CheckArchivedFile(oldFileFolder, serial, name, [this] { return stopCheck_.load(); });
    // A stopped check has no result, and nothing is posted for it.
    if (check.stopped) return;
    // Shown on the screen's thread; a window closed meanwhile has waited for this thread.
    QMetaObject::invokeMethod(
        this, [this, check] { ShowCheck(check); }, Qt::QueuedConnection);
  });
}

// Asks the check to stop and waits for its thread, so the caller is held up until
// CheckArchivedFile next asks for the flag. May be called when no check was ever started, or twice
// in a row.
void CiiViewerForm::StopCheck() {
  stopCheck_ = true;
  if (checker_.joinable()) checker_.join();
}

void CiiViewerForm::ShowCheck(const run::ArchivedFileCheck& check) {
  check_->setText(CheckText(check));
  // The colour is set for either outcome, taken from the form's own palette when the check did not
  // fail, so that red from an earlier file does not remain.
  QPalette p = check_->palette();
  p.setColor(QPalette::WindowText, CheckFailed(check) ? ColourOr(state_.config.colors.errorColor, QColor(Qt::red))
                                                      : palette().color(QPalette::WindowText));
  check_->setPalette(p);
}

bool CiiViewerForm::Searching() const { return search_ != nullptr; }

// Prepares a search from the current place and leaves the reading to the timer. While a search
// runs, a further F3 or Enter does nothing.
void CiiViewerForm::FindNext() {
  if (!model_ || Searching()) return;
  const QString text = searchBox_->text().trimmed();
  if (text.isEmpty()) {
    searchBox_->setFocus(Qt::OtherFocusReason);
    return;
  }
  search_ = std::make_unique<Search>();
  search_->text = text;
  search_->needle = text.toStdString();
  const auto [row, place] = model_->PlaceOf(tree_->currentIndex());
  // Without a current row the search begins before the first item. Otherwise it begins after the
  // current place: from place 2 of row 3 the first candidate is place 3 of that row, so repeated
  // searches move from match to match.
  search_->row = search_->startRow = std::max(row, 0);
  search_->after = search_->startPlace = row < 0 ? kBeforeItem : place;
  searchState_->setText(QStringLiteral("検索しています…"));
  setCursor(Qt::BusyCursor);
  searchTimer_->start();
}

// Destroys the Search, so SearchSome returns at once after calling it and must not use its
// reference s again. Also called by Show when no search is running, then only to set the text.
void CiiViewerForm::EndSearch(const QString& state) {
  searchTimer_->stop();
  search_.reset();
  unsetCursor();
  searchState_->setText(state);
}

// One slice of the search: reads items one after another until the time is up, a match is found or
// the round is complete. The time is looked at between items, so a single large item can take
// longer than the slice.
void CiiViewerForm::SearchSome() {
  // A definition looked up in the database lets the timer in again while it waits.
  if (!search_ || !model_ || inSearchSlice_) return;
  const ScopedValue<bool> inSlice(inSearchSlice_, true);
  Search& s = *search_;
  const auto until = std::chrono::steady_clock::now() + kSearchSlice;
  // Built before the loop as a string of its own, since EndSearch destroys the Search, with its
  // text, before it shows the message.
  const QString notFound = QStringLiteral("「%1」は見つかりませんでした").arg(s.text);
  while (std::chrono::steady_clock::now() < until) {
    if (s.wrapped && s.row > s.startRow) return EndSearch(notFound);
    // True at the first item and again after the wrap to the beginning. In between, readerRow and
    // row go up by one together and the reader reads straight on without a new seek.
    if (!s.reader || s.readerRow != s.row) {
      const cii::DumpPosition position = s.row < model_->ItemCount() ? model_->PositionOf(s.row) : model_->ListedEnd();
      // The old reader goes before the input it was made on is replaced.
      s.reader.reset();
      s.input = cii::CiiInput::OpenFile(model_->Path());
      if (!s.input->SeekTo(position.offset)) return EndSearch(notFound);
      s.reader = std::make_unique<cii::DumpReader>(
          *s.input, position, [this](const std::string& k, const std::string& b) { return LayoutOf(k, b); });
      s.readerRow = s.row;
    }
    std::optional<cii::DumpItem> item = s.reader->Next();
    if (!item) {
      // The end of the file: once round from the beginning up to where the search began.
      if (s.wrapped || (s.startRow == 0 && s.startPlace == kBeforeItem)) return EndSearch(notFound);
      s.wrapped = true;
      s.row = 0;
      s.after = kBeforeItem;
      s.reader.reset();
      continue;
    }
    ++s.readerRow;
    const bool back = s.wrapped && s.row == s.startRow;
    // On the return to the starting item it is searched from its beginning, but only up to the
    // place where the search started, as the rest was looked at first. Started at place 2 of row
    // 5, the first look covers places 3 onwards and the last one places -1 to 2.
    const std::optional<int> place = CiiFileModel::FindIn(*item, s.needle, back ? kBeforeItem : s.after);
    if (place && (!back || *place <= s.startPlace)) {
      const int row = s.row;
      const std::uint64_t at = item->offset;
      // Listed up to the match in one go, so that the tree takes the new items once.
      if (row >= model_->ItemCount()) {
        // Counts the matching row in: with 1000 items listed and the match in row 1500, 501 more
        // are listed, up to and including row 1500. The latest possible time point means no time
        // limit.
        model_->ListMore(static_cast<std::size_t>(row - model_->ItemCount() + 1),
                         std::chrono::steady_clock::time_point::max());
      }
      const QModelIndex found = model_->IndexOf(row, *place);
      // A match inside an item is visible only when the rows above it are open, so each parent up
      // to the item is expanded before the view scrolls there.
      for (QModelIndex up = found.parent(); up.isValid(); up = up.parent()) tree_->expand(up);
      tree_->setCurrentIndex(found);
      tree_->scrollTo(found, QAbstractItemView::PositionAtCenter);
      return EndSearch(QStringLiteral("見つかりました（%1 バイト目から）").arg(at));
    }
    if (back) return EndSearch(notFound);
    // Only the first item is searched from a place within it; those that follow are searched from
    // before the item itself.
    ++s.row;
    s.after = kBeforeItem;
  }
  // At least 1, so that an empty file does not divide by zero. At byte 300 of 1200 the screen
  // shows 25%; after the wrap the figure starts again from the beginning of the file.
  const std::uint64_t size = std::max<std::uint64_t>(1, model_->FileSize());
  const std::uint64_t at = s.input ? s.input->Offset() : 0;
  searchState_->setText(QStringLiteral("検索しています… %1%").arg(std::min<std::uint64_t>(100, at * 100 / size)));
}

}  // namespace edi::ui
