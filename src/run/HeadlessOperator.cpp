#include "run/HeadlessOperator.h"

namespace edi::run {

HeadlessOperator::HeadlessOperator(const app::AppState& state, std::FILE* out,
                                   std::optional<std::string> saveAnswer)
    : state_(state), out_(out), saveAnswer_(std::move(saveAnswer)) {}

void HeadlessOperator::ShowProgress() {}
void HeadlessOperator::HideProgress() {}
void HeadlessOperator::ProcessEvents() {}
void HeadlessOperator::SetBusyPointer(bool) {}

void HeadlessOperator::RowChanged(int row) {
  if (row < 0 || row >= static_cast<int>(state_.Centers.size())) return;
  const app::CenterEntry& e = state_.Centers[row];
  std::string line = e.CenterCode + " " + e.ExtractState + " " + e.ConvertState + " " + e.SendState;
  if (printed_.size() < state_.Centers.size()) printed_.resize(state_.Centers.size());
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
