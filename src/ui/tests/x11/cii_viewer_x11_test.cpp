// The look inside a run on a real X server, with the keyboard alone: from the history window
// Alt+V opens the run's CII file, the arrows open a message, Ctrl+F and Enter find a value, Esc
// goes back to the history window and closes it.
#include <QLabel>
#include <QLineEdit>
#include <QTreeView>
#include <atomic>
#include <mutex>

#include "app/RunContext.h"
#include "run/Archive.h"
#include "ui/CiiFileModel.h"
#include "ui/CiiViewerForm.h"
#include "ui/HistoryForm.h"
#include "ui/tests/x11/X11TestSupport.h"

namespace edi::ui::test {
namespace {

class CiiViewerX11Test : public DesktopX11Test {};

TEST_P(CiiViewerX11Test, ARunsCiiIsOpenedAndSearchedWithTheKeyboardAlone) {
  SetProgramEnder([](int) {});
  const app::RunContext run = app::MakeRunContext(12, "C01", state.config.paths);
  EncodeDemoLocals(*state.db, {"C01_0100.LOC"}, run.OutPath(".CII"), site.File("ERR.LOG"));
  ASSERT_TRUE(run::ArchiveRunFiles(state.config.paths, 12, 1).empty());
  site.AddEndedRun(12, "C01");

  HistoryForm history(state, {"C01"});
  ApplyScreenStyle(&history, state.config.display);
  ASSERT_TRUE(history.Reload());
  history.setWindowModality(Qt::ApplicationModal);
  ShowActive(&history);

  // Seen on the screens' thread while the viewer waits for keys.
  std::mutex seenMutex;
  std::string found, opened;
  std::atomic<bool> viewerShown{false}, searchDone{false}, messageOpened{false};
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    auto* viewer = qobject_cast<CiiViewerForm*>(QApplication::activeModalWidget());
    if (!viewer) return;
    viewerShown = true;
    const QModelIndex current = viewer->Tree()->currentIndex();
    std::lock_guard<std::mutex> lock(seenMutex);
    if (current.parent().isValid() && !messageOpened) {
      messageOpened = true;
      opened = current.siblingAtColumn(CiiFileModel::kNameColumn).data().toString().toStdString();
    }
    if (!viewer->Searching() && viewer->SearchLabel()->text().startsWith(Q("見つかりました"))) {
      found = current.siblingAtColumn(CiiFileModel::kValueColumn).data().toString().toStdString();
      searchDone = true;
    }
  });
  probe.start(20);

  BoxWatch boxes;
  Person person;
  person.Do([&](XSession& x) {
    x.Key("Alt_L+v");
    Expect(WaitUntil([&] { return viewerShown.load(); }), "the look inside the run");
    std::this_thread::sleep_for(300ms);
    x.Key("Down");   // the first message
    x.Key("Right");  // opened
    x.Key("Down");   // its first element
    Expect(WaitUntil([&] { return messageOpened.load(); }), "the message to open");
    x.Key("Control_L+f");
    x.Type("POC01002");
    x.Key("Return");
    Expect(WaitUntil([&] { return searchDone.load(); }), "the value to be found");
    x.Key("Escape");  // the viewer
    Expect(WaitUntil([&] { return QApplication::activeModalWidget() == &history; }), "the history window again");
    std::this_thread::sleep_for(200ms);
    x.Key("Escape");  // the history window
  });
  ASSERT_EQ(person.Finish(), "");
  probe.stop();
  EXPECT_EQ(boxes.active, 0) << (boxes.texts.empty() ? "" : boxes.texts[0]);
  std::lock_guard<std::mutex> lock(seenMutex);
  EXPECT_NE(found.find("POC01002"), std::string::npos) << found;
  EXPECT_FALSE(opened.empty()) << "the element has no name from the definitions";
  EXPECT_TRUE(QTest::qWaitFor([&] { return !history.isVisible(); }));
  SetProgramEnder({});
}

INSTANTIATE_TEST_SUITE_P(Db, CiiViewerX11Test, testing::ValuesIn(edi::test::AvailableBackends()),
                         edi::test::BackendParamName());

}  // namespace
}  // namespace edi::ui::test
