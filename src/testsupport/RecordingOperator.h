/*
 * Stands in for the operator's screens so that a test can check afterwards what the code under
 * test asked of them. Calls land in separate public members by kind, so the order is kept within
 * events but not between events and messages, changedRows or saveQuestions. Only the save dialog
 * gives something back: the test fills saveAnswers beforehand, and a question takes one answer
 * from the front.
 */
#pragma once
// An operator interface for tests: records every call and answers the save dialog from a queue.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/OperatorInterface.h"

namespace edi::test {

struct SaveQuestion {
  std::string folder;
  std::string proposedName;
};

class RecordingOperator : public app::OperatorInterface {
 public:
  void ShowProgress() override { events.push_back("ShowProgress"); }
  void HideProgress() override { events.push_back("HideProgress"); }
  void ProcessEvents() override { events.push_back("ProcessEvents"); }
  // Only counted, so these calls leave no trace in events.
  void WhileOutsideProgramRuns() override { ++waitingCalls; }
  void SetBusyPointer(bool busy) override { events.push_back(busy ? "Busy" : "NotBusy"); }
  void RowChanged(int row) override { changedRows.push_back(row); }
  // A new form starts without lines, so mailLines holds those of the form shown last;
  // CloseMailForm leaves them for the test to read.
  void ShowMailForm() override {
    events.push_back("ShowMailForm");
    mailLines.clear();
  }
  void AddMailLine(const std::string& line) override { mailLines.push_back(line); }
  void CloseMailForm() override { events.push_back("CloseMailForm"); }
  std::optional<std::string> AskSaveFileName(const std::string& folder, const std::string& proposedName) override {
    saveQuestions.push_back({folder, proposedName});
    // An empty queue answers like a cancel; the question is recorded either way.
    if (saveAnswers.empty()) return std::nullopt;
    std::optional<std::string> answer = saveAnswers.front();
    saveAnswers.pop_front();
    return answer;
  }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }

  std::vector<std::string> events;
  int waitingCalls = 0;
  std::vector<int> changedRows;
  std::vector<std::string> mailLines;
  std::vector<std::string> messages;
  std::vector<SaveQuestion> saveQuestions;
  std::deque<std::optional<std::string>> saveAnswers;  // nullopt answers a cancel
};

}  // namespace edi::test
