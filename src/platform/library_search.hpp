// Where the system looks for the libraries that are loaded by name while the
// program runs (the window library's helpers such as "dinput8.dll" and
// "dwmapi.dll", and whatever system libraries load that way).
#pragma once

namespace vesprin::platform {

// From now on, libraries loaded at run time come from the system folder
// only, never from the program's folder or the current folder: the launcher
// is one file that loads no library of its own, and its folder may be one
// where the player downloads other files, such as a planted "dinput8.dll".
// Call it first thing in main, before anything loads a library.
// Windows: SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); on a
// system without that setting (Windows 7 without its update KB2533623) the
// search stays as it was. POSIX: nothing to do, the library search does not
// look in either folder.
void load_libraries_from_system_folder_only();

}  // namespace vesprin::platform
