#pragma once
// The program-wide record filled at start-up: where the program lives, its settings, the one
// database connection, the operator and the operator interface. The centers of the main screen
// and the state of a batch run are not here: they are the main screen's (run/CenterList.h).
#include <memory>
#include <string>

#include "app/Locations.h"
#include "app/OperatorInterface.h"
#include "app/Settings.h"
#include "db/DbConnection.h"

namespace edi::app {

struct AppState {
  std::string programId = "K406375";

  Locations where;
  // EDI.ini as read at start-up; a run reads the file again when it begins.
  Settings config;

  std::string machineName;
  std::unique_ptr<db::DbConnection> db;

  std::string operatorStatus;
  std::string operatorCode;
  std::string operatorName;

  // The screens, or a stand-in without a display. Never null once start-up has run.
  OperatorInterface* ui = nullptr;
};

}  // namespace edi::app
