// The look inside a run on a real database with the demo definitions: a run's archived CII file
// as a tree with the definitions' names, the check against the archive's record, the search that
// reads on through the file, a file read only as far as it is looked at, a file that breaks the
// format, an XML center's documents, a file opened from disk.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>
#include <filesystem>
#include <sstream>

#include "app/RunContext.h"
#include "cii/CiiDump.h"
#include "cii/Encoder.h"
#include "platform/ErrorLog.h"
#include "run/Archive.h"
#include "testsupport/Site.h"
#include "ui/CiiFileModel.h"
#include "ui/CiiViewerForm.h"
#include "ui/HistoryForm.h"
#include "ui/tests/UiTestSupport.h"

namespace edi::ui::test {
namespace {

using edi::test::Backend;
namespace fs = std::filesystem;

class CiiViewerTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    fs::create_directory(site.File("disk"));
    site.Configure(state);
    state.config.colors = {.normalColor = kNormal, .errorColor = kError, .doneColor = kDone, .busyColor = kBusy};
    state.config.display = GoodDisplay();
  }

  // The CII file of the demo center's local files, as the conversion writes it.
  std::string Encode(const std::vector<std::string>& locals, const std::string& out) {
    return EncodeDemoLocals(*state.db, locals, out, site.File("ERR.LOG"));
  }
  // A run of the center whose send file (and further files) are archived with their record.
  std::string ArchiveRun(std::int32_t serial, const std::string& center, const std::string& cii,
                         const std::vector<std::pair<std::string, std::string>>& more = {}) {
    const app::RunContext run = app::MakeRunContext(serial, center, state.config.paths);
    edi::test::WriteFileBytes(run.OutPath(".CII"), cii);
    for (const auto& [suffix, bytes] : more) edi::test::WriteFileBytes(run.OutPath(suffix), bytes);
    EXPECT_TRUE(run::ArchiveRunFiles(state.config.paths, serial, 1).empty());
    return state.config.paths.oldFileFolder + run.FileName(".CII");
  }
  std::unique_ptr<CiiViewerForm> OpenViewer(std::int32_t serial, const std::string& center) {
    auto viewer = std::make_unique<CiiViewerForm>(state);
    ApplyScreenStyle(viewer.get(), state.config.display);
    EXPECT_TRUE(viewer->OpenRun(serial, center));
    viewer->show();
    return viewer;
  }
  static QString Cell(const QModelIndex& index, int column) { return index.siblingAtColumn(column).data().toString(); }
  // Every text of the rows below the index, one level down.
  static QStringList Children(const QModelIndex& parent, int column) {
    QStringList texts;
    const QAbstractItemModel* m = parent.model();
    for (int r = 0; r < m->rowCount(parent); ++r) texts << Cell(m->index(r, 0, parent), column);
    return texts;
  }
  static bool WaitForCheck(CiiViewerForm& viewer) {
    return QTest::qWaitFor([&] { return !viewer.CheckLabel()->text().contains(Q("照合しています")); });
  }

  edi::test::Site site{GetParam()};
  Operator op;
  app::AppState state;
};

// The run's CII file from the history window: header fields, messages whose elements carry the
// names of the demo definitions, the trailer; checked against the archive's record, and a file
// changed since is told in the error colour.
TEST_P(CiiViewerTest, ShowsTheArchivedRunWithTheDefinitionsNamesAndChecksIt) {
  const std::string cii = Encode({"C01_0100.LOC"}, site.File("a.CII"));
  const std::string archived = ArchiveRun(12, "C01", cii);
  site.AddEndedRun(12, "C01");
  HistoryForm history(state, {"C01"});
  ApplyScreenStyle(&history, state.config.display);
  ASSERT_TRUE(history.Reload());
  history.show();
  ASSERT_TRUE(history.ViewButton()->isEnabled());
  EXPECT_EQ(history.ViewButton()->text(), Q("内容(&V)"));
  bool shown = false;
  history.onViewerShown = [&](CiiViewerForm& viewer) {
    shown = true;
    struct Close {
      CiiViewerForm& viewer;
      ~Close() { viewer.reject(); }
    } close{viewer};
    CiiFileModel* model = viewer.Model();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(viewer.windowTitle(), Q("送信内容 - 通番 00000012 (C01)"));
    EXPECT_TRUE(viewer.findChild<QLabel*>("lbl_FILE")->text().contains(QString::fromStdString(archived)));
    const QModelIndex header = model->index(0, 0);
    EXPECT_EQ(Cell(header, CiiFileModel::kWhatColumn), Q("ヘッダ"));
    EXPECT_TRUE(Cell(header, CiiFileModel::kValueColumn).startsWith(Q("BPID ")));
    model->fetchMore(header);
    EXPECT_TRUE(Children(header, CiiFileModel::kWhatColumn).contains(Q("情報区分")));
    const QModelIndex message = model->index(1, 0);
    EXPECT_EQ(Cell(message, CiiFileModel::kWhatColumn), Q("メッセージ 00001"));
    model->fetchMore(message);
    ASSERT_GT(model->rowCount(message), 2);
    const QModelIndex first = model->index(0, 0, message);
    EXPECT_TRUE(Cell(first, CiiFileModel::kWhatColumn).startsWith(Q("タグ ")));
    EXPECT_FALSE(Cell(first, CiiFileModel::kNameColumn).isEmpty()) << "no name from the definitions";
    EXPECT_EQ(Cell(model->index(model->rowCount() - 1, 0), CiiFileModel::kWhatColumn), Q("トレーラ"));
    EXPECT_TRUE(WaitForCheck(viewer));
    EXPECT_TRUE(viewer.CheckLabel()->text().startsWith(Q("アーカイブの記録と一致しました")))
        << viewer.CheckLabel()->text().toStdString();
  };
  QTest::mouseClick(history.ViewButton(), Qt::LeftButton);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(op.messages.empty());

  // The archived file changed since: told, in the error colour; what it holds is still shown.
  edi::test::WriteFileBytes(archived, cii + "0");
  auto viewer = OpenViewer(12, "C01");
  ASSERT_TRUE(WaitForCheck(*viewer));
  EXPECT_TRUE(viewer->CheckLabel()->text().startsWith(Q("アーカイブの記録と一致しません")))
      << viewer->CheckLabel()->text().toStdString();
  EXPECT_EQ(viewer->CheckLabel()->palette().color(QPalette::WindowText), ColourFromValue(kError));
  EXPECT_GT(viewer->Model()->rowCount(), 2);

  // A run whose send file is not in the archive: told, nothing opens.
  CiiViewerForm none(state);
  EXPECT_FALSE(none.OpenRun(13, "C01"));
  ASSERT_EQ(op.messages.size(), 1u);
  EXPECT_EQ(op.messages[0].text.rfind("通番 00000013 の送信ファイルはアーカイブにありません。", 0), 0u);
}

// Ctrl+F and Enter find the first element holding the text, F3 the next one, reading on through
// the file as far as it takes; after the end the search goes round once, and a text that is
// nowhere is told.
TEST_P(CiiViewerTest, FindsAValueAndTheNextOneWithF3) {
  ArchiveRun(20, "C01", Encode({"C01_0100.LOC", "C01_0200.LOC"}, site.File("a.CII")));
  auto viewer = OpenViewer(20, "C01");
  ShowActive(viewer.get());
  QTreeView* tree = viewer->Tree();
  CiiFileModel* model = viewer->Model();
  auto findNext = [&](const char* text) {
    QTest::keySequence(QApplication::focusWidget(), QKeySequence::Find);
    EXPECT_EQ(QApplication::focusWidget(), viewer->SearchBox());
    viewer->SearchBox()->setText(Q(text));
    QTest::keyClick(viewer->SearchBox(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !viewer->Searching(); }));
    return tree->currentIndex();
  };
  const QModelIndex found = findNext("BP-1001");
  ASSERT_TRUE(found.isValid());
  EXPECT_TRUE(Cell(found, CiiFileModel::kValueColumn).contains(Q("BP-1001"))) << Cell(found, 3).toStdString();
  EXPECT_TRUE(viewer->SearchLabel()->text().startsWith(Q("見つかりました")));
  // Every match in turn with F3, then round to the first again.
  std::vector<std::pair<int, int>> places{model->PlaceOf(found)};
  for (int i = 0; i < 20; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer->Searching(); }));
    const std::pair<int, int> at = model->PlaceOf(tree->currentIndex());
    if (at == places.front()) break;
    EXPECT_GT(at, places.back());  // always further on until it goes round
    places.push_back(at);
  }
  EXPECT_GE(places.size(), 2u);
  EXPECT_EQ(model->PlaceOf(tree->currentIndex()), places.front());
  // Found in the header's fields as well, by a field's value; and a text that is nowhere.
  findNext("ZZ-NOWHERE");
  EXPECT_EQ(viewer->SearchLabel()->text(), Q("「ZZ-NOWHERE」は見つかりませんでした"));
  EXPECT_EQ(model->PlaceOf(tree->currentIndex()), places.front());
}

// A file of many message groups opens with only its first items listed; scrolling to the end
// lists more, and a search for a value of its last group reads on to it.
TEST_P(CiiViewerTest, AFileIsReadOnlyAsFarAsItIsLookedAt) {
  const std::string group = Encode({"C01_0100.LOC"}, site.File("one.CII"));
  const std::string last = Encode({"C02_0100.LOC"}, site.File("last.CII"));
  std::string file;
  for (int i = 0; i < 3000; ++i) file += group;
  file += last;
  ArchiveRun(30, "C01", file);
  auto viewer = OpenViewer(30, "C01");
  CiiFileModel* model = viewer->Model();
  EXPECT_LE(model->ItemCount(), 1000);
  EXPECT_LT(model->ListedBytes() * 10, model->FileSize());
  const int listed = model->ItemCount();
  QTreeView* tree = viewer->Tree();
  tree->setFocus();
  for (int i = 0; i < 5 && model->ItemCount() == listed; ++i) {
    QTest::keyClick(tree, Qt::Key_End);
    QApplication::processEvents();
  }
  EXPECT_GT(model->ItemCount(), listed) << "scrolling to the end listed nothing more";
  EXPECT_FALSE(model->AllListed());

  // A value only the last group holds (its center's own local file), as the screen shows it.
  {
    std::optional<cii::RecordLayout> layout;
    cii::DumpReader::LayoutLookup lookup = [&](const std::string& infoKind, const std::string& bpid) {
      layout = cii::LoadLayout(*state.db, 'E', infoKind, bpid);
      return layout ? &*layout : nullptr;
    };
    auto valuesOf = [&](const std::string& bytes) {
      std::vector<std::string> values;
      cii::CiiInput in(bytes);
      cii::DumpReader reader(in, lookup);
      while (auto item = reader.Next()) {
        for (const cii::DumpEntry& e : item->entries) values.push_back(e.value.value_or(e.shown));
        for (const auto& [name, value] : item->fields) values.push_back(value);
      }
      return values;
    };
    const std::vector<std::string> before = valuesOf(group);
    std::string value;
    for (const std::string& v : valuesOf(last)) {
      const bool elsewhere = std::any_of(before.begin(), before.end(),
                                         [&](const std::string& b) { return b.find(v) != std::string::npos; });
      if (v.size() > 4 && !elsewhere) value = v;
    }
    ASSERT_FALSE(value.empty());
    viewer->SearchBox()->setText(QString::fromStdString(value));
  }
  viewer->FindNext();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer->Searching(); }, 60000));
  EXPECT_TRUE(viewer->SearchLabel()->text().startsWith(Q("見つかりました")))
      << viewer->SearchLabel()->text().toStdString();
  EXPECT_GE(model->PlaceOf(tree->currentIndex()).first, 3000 * 3);
}

// A file that breaks the format: what can be read is shown, the last row says where it breaks
// (where edi dump says) in the error colour; a folder opened from disk is refused with a message.
TEST_P(CiiViewerTest, AFileThatBreaksTheFormatIsShownUpToWhereItBreaks) {
  const std::string cii = Encode({"C01_0100.LOC"}, site.File("a.CII"));
  const std::string broken = cii.substr(0, cii.size() - 300) + "ZZ";
  const std::string path = site.File("disk/broken.CII");
  edi::test::WriteFileBytes(path, broken);
  cii::CiiInput input(broken);
  std::ostringstream dump;
  const cii::DumpResult expected = cii::DumpCii(input, dump);
  ASSERT_FALSE(expected.ok);

  CiiViewerForm viewer(state);
  op.openAnswers = {path};
  QTest::mouseClick(viewer.findChild<QPushButton*>("CMD_OPEN"), Qt::LeftButton);
  CiiFileModel* model = viewer.Model();
  ASSERT_NE(model, nullptr);
  while (model->canFetchMore({})) model->fetchMore({});
  const QModelIndex last = model->index(model->rowCount() - 1, 0);
  EXPECT_EQ(Cell(last, CiiFileModel::kWhatColumn), Q("形式エラー"));
  EXPECT_EQ(Cell(last, CiiFileModel::kOffsetColumn).toULongLong(), expected.offset);
  EXPECT_TRUE(Cell(last, CiiFileModel::kValueColumn).contains(QString::fromStdString(expected.reason)));
  EXPECT_EQ(last.data(Qt::ForegroundRole).value<QColor>(), ColourFromValue(kError));
  EXPECT_TRUE(viewer.CheckLabel()->text().startsWith(Q("アーカイブの外のファイル")));

  op.openAnswers = {site.Folder() + "disk"};
  QTest::mouseClick(viewer.findChild<QPushButton*>("CMD_OPEN"), Qt::LeftButton);
  ASSERT_EQ(op.messages.size(), 1u);
  EXPECT_EQ(op.messages[0].text.rfind("ファイルを開けませんでした。\n(", 0), 0u) << op.messages[0].text;
  EXPECT_EQ(viewer.Model(), model);  // what was shown stays
}

// An XML center: its numbered documents beside the tree, each as text in its own encoding.
TEST_P(CiiViewerTest, AnXmlCentersDocumentsAreShownBesideIt) {
  const std::string cii = Encode({"C04_0100.LOC"}, site.File("a.CII"));
  const std::string doc = std::string("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<a>\x82\xa0</a>\n");
  ArchiveRun(40, "C04", cii, {{"0001.XML", doc}, {"0002.XML", "<?xml version=\"1.0\"?>\n<b>x</b>\n"}, {".XML", doc}});
  auto viewer = OpenViewer(40, "C04");
  QTabWidget* documents = viewer->Documents();
  ASSERT_EQ(documents->count(), 2);
  EXPECT_TRUE(documents->isVisibleTo(viewer.get()));
  EXPECT_EQ(documents->tabText(0), Q("00000040_SND_C04_________0001.XML"));
  auto* text = documents->widget(0)->findChild<QPlainTextEdit*>("TXT_XML");
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->isReadOnly());
  EXPECT_TRUE(text->toPlainText().contains(Q("<a>あ</a>")));
  EXPECT_TRUE(documents->widget(1)->findChild<QPlainTextEdit*>("TXT_XML")->toPlainText().contains(Q("<b>x</b>")));
}

INSTANTIATE_TEST_SUITE_P(Db, CiiViewerTest, testing::ValuesIn(edi::test::AvailableBackends()),
                         edi::test::BackendParamName());

}  // namespace
}  // namespace edi::ui::test
