#pragma once

#include <QDialog>

#include "gui/MessageBox.h"

class QPlainTextEdit;
class QPushButton;

// A message box that offers the whole list its text sums up: "Show Details..." opens the list
// below the text in a scrolled area that wraps long lines rather than cut them. The box can be
// resized, so a long list can be read in full.
class DetailsBox : public QDialog {
  Q_OBJECT
 public:
  DetailsBox(const MessageBoxContent& content, QWidget* parent);

  // Runs the box modally: the button pressed, as ShowMessageBox answers.
  int Run();
  // The answer the box ended with: Yes, or No when closed otherwise (OK for an OK box).
  int Answer() const;

  QPushButton* DetailsButton() const { return m_toggle; }
  QPushButton* YesButton() const { return m_yes; }
  QPushButton* NoButton() const { return m_no; }
  QPlainTextEdit* Details() const { return m_details; }

 private:
  void ToggleDetails();

  // The lines of a long list shown at once when the screen has the room.
  static constexpr int kPageLines = 30;

  bool m_yesNo;
  QPushButton* m_toggle;
  QPushButton* m_yes = nullptr;  // Yes or OK
  QPushButton* m_no = nullptr;   // null in an OK box
  QPlainTextEdit* m_details;
};
