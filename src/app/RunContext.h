#pragma once
// One run of one center, built once when the run opens and handed to every stage and transport:
// its serial, the center, the names of its files, the folders it works in and the center's row
// of the control master.
#include <cstdint>
#include <optional>
#include <string>

#include "app/Settings.h"
#include "db/DbConnection.h"

namespace edi::app {

// The FL1903EDI制御マスタ columns the stages read.
struct ControlRow {
  std::string partnerKind;                   // 相手先種別
  std::string sendMethod;                    // 送受信方式
  std::string dataFormat;                    // 送受信データ形式
  std::optional<std::string> transferPath;   // QTX送信ファイルパス
  std::optional<std::string> partnerNumber;  // QTX送信相手先番号
  std::optional<std::string> fileNumber;     // QTX送信ファイル番号
  std::string mailAddress;                   // 相手先メールアドレス
};

// The center's row, or nullopt when there is none or it cannot be read.
std::optional<ControlRow> LoadControlRow(db::DbConnection& db, const std::string& centerCode);

struct RunContext {
  std::int32_t serial = 0;
  std::string serialText;    // the serial as eight digits
  std::string centerCode;    // as the control master holds it
  std::string paddedCenter;  // PaddedCenterCode
  std::string stem;          // serialText + "_SND_" + paddedCenter: every outgoing file's name begins so
  PathSettings folders;      // the run's folders, as the settings named them when it began
  std::optional<ControlRow> control;
  std::string operatorCode;
  std::string programId;

  // Every name of the run's files is built here, so that the stages always agree on them.
  // stem + suffix, e.g. suffix ".CII" or "0100.LOC".
  std::string FileName(const std::string& suffix) const { return stem + suffix; }
  // The file of that suffix in the out folder.
  std::string OutPath(const std::string& suffix) const { return folders.outFolder + stem + suffix; }
  // The local file the extraction program may leave without the serial ("SND_" + center + suffix).
  std::string UnnumberedFileName(const std::string& suffix) const { return "SND_" + paddedCenter + suffix; }
  // An incoming file of the run (serial8 + "_RCV_" + center + suffix), in the in folder.
  std::string InPath(const std::string& suffix) const {
    return folders.inFolder + serialText + "_RCV_" + paddedCenter + suffix;
  }
  // The extraction's command file ("EDI" + serial8 + ".INI") and status file names.
  std::string CommandFileName() const { return "EDI" + serialText + ".INI"; }
  std::string StatusFileName() const { return serialText + "_K_OUT_STATUS.TXT"; }
};

// The run's value: names from the serial and the center code, folders from the settings.
RunContext MakeRunContext(std::int32_t serial, const std::string& centerCode, const PathSettings& folders,
                          std::optional<ControlRow> control = std::nullopt, std::string operatorCode = {},
                          std::string programId = {});

}  // namespace edi::app
