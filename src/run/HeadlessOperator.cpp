// The operator interface of the command-line tool: lines instead of windows.
#include "run/HeadlessOperator.h"

#include "platform/OperationLog.h"

namespace edi::run {

// Keeps a reference to rows, not a copy, so the CenterRows must outlive this object; RowChanged
// reads its current entries at each call.
HeadlessOperator::HeadlessOperator(const CenterRows& rows, OperatorLines lines, bool rowProgress,
                                   std::optional<std::string> saveAnswer)
    : rows_(rows), lines_(std::move(lines)), rowProgress_(rowProgress), saveAnswer_(std::move(saveAnswer)) {}

// The extraction stage calls ShowProgress and ProcessEvents around the outside program; with empty
// bodies the same sequence runs without a display.
void HeadlessOperator::ShowProgress() {}
void HeadlessOperator::HideProgress() {}
void HeadlessOperator::ProcessEvents() {}
void HeadlessOperator::WhileOutsideProgramRuns() {}
void HeadlessOperator::SetBusyPointer(bool) {}

void HeadlessOperator::RowChanged(int row) {
  if (!rowProgress_ || row < 0 || row >= static_cast<int>(rows_.entries.size())) return;
  const CenterEntry& e = rows_.entries[row];
  std::string line = e.centerCode;
  for (Stage stage : kStages) line += " " + e.StateText(stage);
  // Grows when rows were added since the last call and never shrinks, so the index checked above
  // is valid here too.
  if (printed_.size() < rows_.entries.size()) printed_.resize(rows_.entries.size());
  if (printed_[row] == line) return;  // only the colour changed
  printed_[row] = line;
  lines_(platform::Severity::kNotice, "  " + line);
}

void HeadlessOperator::ShowMailForm() { lines_(platform::Severity::kNotice, "  メール送受信中・・・"); }

void HeadlessOperator::AddMailLine(const std::string& line) { lines_(platform::Severity::kNotice, "    " + line); }

void HeadlessOperator::CloseMailForm() {}

// Never returns nullopt, so FileRoute does not take its cancelled branch (5101) with this
// interface. Folder "/out" and name "a.CII" give "/out/a.CII".
std::optional<std::string> HeadlessOperator::AskSaveFileName(const std::string& folder,
                                                             const std::string& proposedName) {
  // An answer that is set but empty is returned as well; FileRoute then fails for want of a
  // destination.
  if (saveAnswer_) return saveAnswer_;
  return folder.empty() ? proposedName : folder + "/" + proposedName;
}

void HeadlessOperator::ShowMessage(const std::string& text) { lines_(platform::Severity::kError, text); }

}  // namespace edi::run
