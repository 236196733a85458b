// Files for the framework: a gzip file interface behind Allegro's file
// functions (so save games are compressed without their writer knowing),
// directory creation, file tests, directory listing, the search-path lookup
// and the user's data folders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <allegro5/allegro.h>

#include "dax2/dax_error.h"

// The file interface daxGzOpen writes through; its user data is a zlib
// gzFile.
extern const ALLEGRO_FILE_INTERFACE daxGzFileInterface;

// Opens a gzip file ("rb" or "wb") for Allegro's file functions; null when
// it cannot be opened or is no regular file, with the reason in Allegro's
// errno: the system's error number, EISDIR for a folder, ENXIO for a FIFO
// or a device, ENOMEM when zlib had no memory. Never waits for a FIFO or a
// device. A failed close leaves the system's reason in Allegro's errno.
// Read, the file gives the content of its first gzip stream and nothing of
// what follows it (a copy's padding, another stream); that stream's
// checksum and length are checked at its end, and a stream cut short gives
// all it holds with no error set; the read that comes back short at the cut
// sets the error "<path>: unexpected end of file". A file without the gzip
// magic is read as it is.
ALLEGRO_FILE* daxGzOpen(const char* path, const char* mode);

// Creates every missing directory along path ('/' or '\' separate; a drive
// "X:" is skipped; text after the last separator is not created). Raises
// "%s is not a directory" or "can't create directory %s, error %d".
void daxMakeDirs(const char* path);

// True when path names an existing regular file.
bool daxFileExists(const char* path);

// C rename / remove, a second name (hard link) for a file, and a copy of a
// file that is on disk when the call returns (a failed copy leaves nothing
// under to); a nonzero result leaves Allegro's errno set.
int daxRenameFile(const char* from, const char* to);
int daxLinkFile(const char* from, const char* to);
int daxCopyFile(const char* from, const char* to);
int daxRemoveFile(const char* path);
// Makes the data of a closed file, and the entry of its folder, reach the
// disk before the call returns (so that a rename over an older file cannot
// leave an empty one after a power loss). 0, or the system's error number.
int daxSyncFile(const char* path);

// Receives the files daxListFiles finds.
class DaxFileListerIfc {
public:
    virtual ~DaxFileListerIfc() = default;
    // name: the file's own name without its extension (a "\" in it is
    // part of the name, not a folder); directory as given to
    // daxListFiles; mtime in seconds since 1970; size in bytes (at most
    // INT32_MAX: larger files report that).
    virtual void addFile(const char* name, const char* extension, const char* directory,
                         int64_t mtime, int32_t size) = 0;
};

// Calls lister->addFile for every file of directory whose extension (after
// the last dot, case-sensitive) equals extension; returns the number of
// matches, 0 when directory is not a directory.
int daxListFiles(const char* directory, const char* extension, DaxFileListerIfc* lister);

// Looks name up in the framework search path; the first directory holding it
// as a regular file wins and name becomes the full path. When none holds it
// name is emptied and "can't find file %s" is raised. An absolute path of an
// existing file is kept as it is. For the program's own settings (fonts,
// language files); a file a world names goes through daxOpenWorldFile.
void daxFindFile(std::string& name);
// The same look-up without raising: true when found, with the full path in
// full_path (when given).
bool daxSearchFile(const std::string& name, std::string* full_path = nullptr);

// How daxOpenWorldFile ended.
enum class DaxWorldFileResult { kOpened, kMissing, kRefused };

// A file a world names, as daxOpenWorldFile opened it. Plain buffers only,
// so that it may live in frames a Lua error leaves.
struct DaxWorldFile {
    int fd = -1;                      // kOpened: a regular file open for reading; the caller closes it
    char path[kDaxMsgBufSize] = {};   // kOpened: where it was found, the data folder and the name
    char error[kDaxMsgBufSize] = {};  // otherwise why: "can't find file <name> in <search path>" or
                                      // "can't read file <name>: <reason>"
};

// Opens for reading a file that a world's script names (a script, a module,
// a language file, an image). A world is passed between players, so it reads
// only files inside the data folders of the search path: a relative name is
// looked for in each folder in turn and the first folder holding it wins; an
// absolute name must lie (as written) inside one of them. The name is
// followed one component at a time without leaving its folder: ".." above
// it, an absolute link or a link climbing above it refuses the name before
// anything outside is looked at, so the error tells nothing of files
// outside. Only a regular file is opened, without waiting (a FIFO, a device
// or a folder is refused, checked on the opened descriptor). A file system
// may still be slow to answer: the time a script's run waits for it is the
// run's own, and a run past its limits stops the look-up between two of its
// steps, refused with the run's stop as the error. Never raises.
DaxWorldFileResult daxOpenWorldFile(const char* name, DaxWorldFile& file) noexcept;
// The name of a file daxOpenWorldFile found (its path) relative to the data
// folder it lies in, as a world names it: "maps/hills.lua". False when the
// path lies in no data folder of the search path.
bool daxWorldFileName(const std::string& path, std::string& name);
// The same without allocating, for frames a Lua error may leave: the name
// within path, or null.
const char* daxWorldFileNameIn(const char* path) noexcept;

// The user's data folder ($XDG_DATA_HOME, else ~/.local/share), ending in
// '/'; "" when it cannot be found.
std::string daxGetDocumentsDir();
// The shared data folders, each ending in '/', in the order they are
// searched: every absolute entry of $XDG_DATA_DIRS (a relative or empty one
// is skipped, as the XDG base directory rules say), else, when it is unset
// or names none, /usr/local/share/ and /usr/share/. Never empty.
std::vector<std::string> daxGetCommonAppDataDirs();
