// The host's run-time library: logical paths, path search and help.
//
// Narrow texts are UTF-8. Thread: any; the functions keep no state but the help opener.
// Settings (environment variables):
//   NAME            a logical path name NAME: resolves through the variable of that name
//   NAVDOV_HELP_DIR the folder of the help files (default: ../share/navdov/help from the
//                   library's folder)
//   DISPLAY, WAYLAND_DISPLAY  with one of them set the help opens with xdg-open, found on PATH
#pragma once

#define MAVRTL_API __attribute__((visibility("default")))

extern "C" {

// Non-zero when the path's first component has the form NAME: with NAME of two or more letters,
// digits or underscores (one letter before the colon is a drive).
MAVRTL_API int cor_path_contains_logical(const char* path);

// Resolves a logical name through its environment variable and a relative path against the
// current directory ("\" reads as "/"); returns a newly allocated absolute path of an existing
// file, or null. A drive or network path ("C:\x", "\\server\share\x") never exists here.
// Owned by the caller, released with cor_free.
MAVRTL_API char* cor_path_find(const char* path);

// Releases a text returned by cor_path_find; null is ignored.
MAVRTL_API void cor_free(void* text);

// Shows the help file named file (for example "dovnav.chm"): the HTML help of that name is opened
// with the desktop's opener, started without a shell, when there is a display; otherwise its
// location is written to standard error. The help of "name.ext" is <help folder>/name/index.html.
// Returns 0 when the help was shown or its location written; otherwise a non-zero error number,
// with the reason on standard error (no such help, or the opener could not be started).
// The other arguments (0, 3, 0 from the plug-in) are kept for the host.
MAVRTL_API int cor_HULHelpFile(int window, const char* file, int command, int context);

// A host that shows help itself (in its own window or page) sets an opener: cor_HULHelpFile then
// calls it, with the help's name ("dovnav") and the path of its first page, instead of the
// desktop's opener, and returns its result. Null puts the desktop's opener back.
typedef int (*cor_help_opener)(const char* name, const char* page, void* context);
MAVRTL_API void cor_set_help_opener(cor_help_opener opener, void* context);

} // extern "C"
