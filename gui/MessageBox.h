#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "gui/DialogIds.h"

class QWidget;

// Message box styles, bit flags a caller combines (MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2).
enum MessageBoxStyle : int {
  MB_OK = 0x00,
  MB_YESNO = 0x04,
  MB_ICONSTOP = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONINFORMATION = 0x40,
  MB_DEFBUTTON2 = 0x100,  // the second button (No) is the default
};

// What a message box shows.
struct MessageBoxContent {
  std::string caption;
  std::string text;
  std::string details;  // the whole list the text sums up, one item a line; empty: none
  int style = MB_OK;
};

// Shows a modal message box captioned with the program's name and returns the button pressed
// (IDOK, IDYES or IDNO; closing a Yes/No box counts as No). Details, when there are any, are
// offered beside the text: "Show Details..." opens them in a scrolled area (DetailsBox).
int ShowMessageBox(QWidget* parent, std::string_view text, int style,
                   std::string_view details = {});

// Tests answer message boxes through this instead of a window: the handler gets what the box
// would show and returns the answer. An empty handler brings the real box back.
using MessageBoxHandler = std::function<int(const MessageBoxContent& box)>;
void SetMessageBoxHandler(MessageBoxHandler handler);
