#pragma once

// The executable's name: the caption of every message box and the application's name.
inline constexpr char kProgramName[] = "Quillmere";
