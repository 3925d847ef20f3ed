#pragma once

// What a dialog or a message box ends with: the button the user pressed. IDOK and IDCANCEL are
// also the commands of the Enter and Esc keys.
enum DialogId : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };
