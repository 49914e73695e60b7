// The host's run-time library: logical paths, path search and help.
//
// Narrow texts are UTF-8. Thread: any; the functions keep no state but the help opener.
// Settings (environment variables):
//   NAME            a logical path name NAME: resolves through the variable of that name
//   NAVDOV_HELP_DIR the folder of the help files, a relative one read against the folder the
//                   program was started in (default: ../share/navdov/help from the library's
//                   folder)
//   DISPLAY, WAYLAND_DISPLAY  with one of them set the help opens with xdg-open, found on PATH
#pragma once

#define MAVRTL_API __attribute__((visibility("default")))

extern "C" {

// Non-zero when the path starts with NAME: with NAME of two or more letters, digits or
// underscores (one letter before the colon is a drive); what follows the colon is a path below
// the name's folder ("PROJ:\\a.scr" and "PROJ:a.scr" alike).
MAVRTL_API int cor_path_contains_logical(const char* path);

// Resolves a logical name through its environment variable and a relative path against the
// current directory ("\" reads as "/"); returns a newly allocated absolute path of an existing
// file, or null. A drive or network path ("C:\x", "\\server\share\x") never exists here, nor
// does a path that ends in a separator or "." ("a.scr/" names no file). Owned by the caller,
// released with cor_free.
MAVRTL_API char* cor_path_find(const char* path);

// Resolves the path as cor_path_find does, but for a file that need not exist yet (one to be
// created): the absolute path it names, or null when it can name no file (an unset or empty
// logical name, a drive or network path, a trailing separator or "."). Owned by the caller,
// released with cor_free.
//   "TRDIR:new.csv" with TRDIR=/srv/tr => "/srv/tr/new.csv"    "TRDIR:new.csv", unset => null
MAVRTL_API char* cor_path_resolve(const char* path);

// Releases a text returned by cor_path_find or cor_path_resolve; null is ignored.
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
