// The operator interface of the command-line tool: lines on a stream instead of windows.
#include "run/HeadlessOperator.h"

namespace edi::run {

HeadlessOperator::HeadlessOperator(const CenterRows& rows, std::FILE* out, std::optional<std::string> saveAnswer)
    : rows_(rows), out_(out), saveAnswer_(std::move(saveAnswer)) {}

void HeadlessOperator::ShowProgress() {}
void HeadlessOperator::HideProgress() {}
void HeadlessOperator::ProcessEvents() {}
void HeadlessOperator::WhileOutsideProgramRuns() {}
void HeadlessOperator::SetBusyPointer(bool) {}

void HeadlessOperator::RowChanged(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.Entries.size())) return;
  const CenterEntry& e = rows_.Entries[row];
  std::string line = e.CenterCode;
  for (Stage stage : kStages) line += " " + e.StateText(stage);
  if (printed_.size() < rows_.Entries.size()) printed_.resize(rows_.Entries.size());
  if (printed_[row] == line) return;  // only the colour changed
  printed_[row] = line;
  std::fprintf(out_, "  %s\n", line.c_str());
  std::fflush(out_);
}

void HeadlessOperator::ShowMailForm() { std::fprintf(out_, "  メール送受信中・・・\n"); }

void HeadlessOperator::AddMailLine(const std::string& line) {
  std::fprintf(out_, "    %s\n", line.c_str());
  std::fflush(out_);
}

void HeadlessOperator::CloseMailForm() {}

std::optional<std::string> HeadlessOperator::AskSaveFileName(const std::string& folder,
                                                             const std::string& proposedName) {
  if (saveAnswer_) return saveAnswer_;
  return folder.empty() ? proposedName : folder + "/" + proposedName;
}

void HeadlessOperator::ShowMessage(const std::string& text) {
  std::fprintf(out_, "%s\n", text.c_str());
  std::fflush(out_);
}

}  // namespace edi::run
