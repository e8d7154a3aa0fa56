#pragma once
// The program-wide record filled at start-up and read by every step.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/OperatorInterface.h"
#include "db/DbConnection.h"

namespace edi::app {

// [Setting0]: fonts and colours applied to the screens.
struct DisplaySettings {
  std::string FormBackColor;  // text, converted when applied
  struct Group {
    double BackColor = 0;
    double ForeColor = 0;
    std::string FontBold, FontItalic, FontName, FontSize, FontStrikethru, FontUnderline;
  };
  Group Label, Text, Title;
  double TextFocusColor = 0;
};

// [COLOR]: text colours of grid rows, in the 0x00BBGGRR encoding.
struct StateColors {
  double NormalColor = 0;
  double ErrorColor = 0;
  double DoneColor = 0;
  double BusyColor = 0;
};

// One row of the main screen's grid.
struct CenterEntry {
  std::int16_t Selected = 0;  // -1 ticked, 0 not
  std::string CenterCode;
  std::string CenterName;
  std::string SendMethod;
  std::string SendMethodName;  // 区分マスタ name shown in column 3
  std::string ExtractState;
  std::string ConvertState;
  std::string SendState;
  std::int16_t RowState = 0;  // 0 not run, 1 running, 2 finished, 9 failed
};

struct AppState {
  std::string ProgramId = "K406375";

  // Folder holding EDI.ini (two levels above the executable, or $EDI_BASE).
  std::string BaseFolder;
  // Folder of the executable; ERR.LOG is written there.
  std::string ExeFolder;
  std::string SettingsPath() const { return BaseFolder + "/EDI.ini"; }
  std::string ErrorLogPath() const { return ExeFolder + "/ERR.LOG"; }

  // [動作環境], each at most 50 characters.
  std::string DbUserId, DbPassword, DbDataSource;
  std::string MachineName;
  std::unique_ptr<db::DbConnection> Db;

  DisplaySettings Display;
  std::int16_t MinimizeMode = 0;
  std::int16_t DemoMode = 0;

  // [PATH]; folders joined to file names by plain concatenation end with "/".
  std::string QtxPath;         // QTX100_PATH
  std::string InFolder;        // EDIINFIL
  std::string OutFolder;       // EDIOUTFIL
  std::string MgstPath;        // MGSTPATH (joined with "/")
  std::string OldFileFolder;   // OLD_FILE
  std::string QtxPackagePath;  // QTX_PACKAGE_PATH, default BaseFolder + "/QTX/100BTCP/"

  StateColors Colors;

  std::vector<CenterEntry> Centers;
  std::int16_t CurrentRow = 0;
  std::int16_t LastClickedRow = 0;
  bool RunBusy = false;

  std::string OperatorStatus;
  std::string OperatorCode;
  std::string OperatorName;

  // The screens, or a stand-in without a display. Never null once start-up has run.
  OperatorInterface* Ui = nullptr;
};

}  // namespace edi::app
