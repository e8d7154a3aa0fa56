#pragma once
// Every message box and dialog of the screens goes through here, so that tests can answer them
// without a person in front of the display. Each box belongs to a screen: it stays above it, and
// when it closes the keyboard goes back to that screen.
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace edi::ui {

// The application's title: caption of the message boxes.
inline const char* const kApplicationTitle = "組立メーカEDI手動送信";

enum class MessageIcon { None, Warning };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

struct MessageRequest {
  std::string text;
  std::string caption = kApplicationTitle;
  MessageButtons buttons = MessageButtons::Ok;
  MessageIcon icon = MessageIcon::None;
  // The button that Enter presses (Yes or No for a question).
  MessageAnswer defaultAnswer = MessageAnswer::Ok;
  // The screen the box belongs to; null: the active one.
  QWidget* parent = nullptr;
};

struct SaveFileRequest {
  std::string folder;         // initial folder; empty for the current one
  std::string proposedName;   // pre-filled file name
  QWidget* parent = nullptr;  // the screen the dialog belongs to; null: the active one
};

struct OpenFileRequest {
  std::string folder;         // initial folder; empty for the current one
  QWidget* parent = nullptr;  // the screen the dialog belongs to; null: the active one
};

using MessageAnswerer = std::function<MessageAnswer(const MessageRequest&)>;
using SaveFileAnswerer = std::function<std::optional<std::string>(const SaveFileRequest&)>;
using OpenFileAnswerer = std::function<std::optional<std::string>(const OpenFileRequest&)>;

// Replaces the real boxes (empty function: back to the real ones). Returns the previous answerer.
MessageAnswerer SetMessageAnswerer(MessageAnswerer answerer);
SaveFileAnswerer SetSaveFileAnswerer(SaveFileAnswerer answerer);
OpenFileAnswerer SetOpenFileAnswerer(OpenFileAnswerer answerer);

// A modal message box; returns the button pressed.
MessageAnswer Ask(const MessageRequest& request);
// Message text alone, OK button, no icon.
void Tell(const std::string& text, QWidget* parent = nullptr);
// "Yes" and "No" with the warning icon, "No" the default button; true for Yes.
bool AskYesNoWarning(const std::string& text, QWidget* parent = nullptr);

// The window a box or dialog belongs to: the given widget's window, else the active modal
// window, else the active window (null when there is none).
QWidget* OwningScreen(QWidget* given);

// The save dialog (not the platform's native one): one file type "全てのﾌｧｲﾙ(*.*)" showing every
// file, the proposed name, the initial folder, a question before a file is replaced. The chosen
// full path, or nullopt when cancelled.
std::optional<std::string> AskSaveFile(const SaveFileRequest& request);

// The open dialog (not the platform's native one) for a CII file: "CIIﾌｧｲﾙ(*.CII)" and every file,
// an existing file only. The chosen full path, or nullopt when cancelled.
std::optional<std::string> AskOpenFile(const OpenFileRequest& request);

// Ending the program: the process ends at once, writing nothing. Tests replace the ending with a
// function that only records it; callers return straight after calling EndProgram.
using ProgramEnder = std::function<void(int exitCode)>;
ProgramEnder SetProgramEnder(ProgramEnder ender);
void EndProgram(int exitCode);

// Fatal failure: the message box, then the end of the program (exit code 1).
void FailAndEnd(const std::string& message);

}  // namespace edi::ui
