/* What every stand-in for the publisher's Windows programs shares.
 *
 * Record: each program keeps "<its own path>.record" beside itself, UTF-8
 * lines of "key=value", started anew on each run and written line by line,
 * so that a test can read how far a running program got:
 *   pid=<process id>
 *   argv[<i>]=<argument i as the C runtime parsed it>
 *   windows_version=<major>.<minor>.<build>   as Wine reports it to programs
 * and then what the program did ("installed=...", "started=...", "exit=...").
 *
 * Commands: a program that stays until told to end reads the file
 * "<its own path>.command": one UTF-8 line, a verb and an optional argument
 * after one space. It deletes the file, records "command=<line>", carries it
 * out and records "done=<verb>" (or "failed=<verb>"). "quit" ends it. A
 * test writes the file whole under another name and renames it into place,
 * once the record shows the program started: a command file left from an
 * earlier run is removed at the start. */
#pragma once

#include <shlobj.h>
#include <windows.h>

/* Starts the record (the process id, the arguments and the Windows version)
 * and drops a command file left from an earlier run. */
void record_start(int argc, wchar_t** argv);
/* Appends "key=value"; the value is wide text, written as UTF-8. */
void record(const wchar_t* key, const wchar_t* value);
void record_number(const wchar_t* key, unsigned long value);
/* Records "exit=<code>" and returns the code, for `return record_exit(...)`. */
int record_exit(int code);

/* The program's own path and the folder that holds it. */
const wchar_t* own_path(void);
void own_folder(wchar_t* folder, size_t capacity);

/* The Windows version Wine reports, as RtlGetVersion gives it. */
OSVERSIONINFOW windows_version(void);

/* A known folder such as FOLDERID_ProgramFiles, joined with `below` when
 * that is not NULL. FALSE when Windows does not name the folder. */
BOOL known_folder(REFKNOWNFOLDERID id, const wchar_t* below, wchar_t* path, size_t capacity);
/* Creates a folder and every missing folder above it. */
BOOL create_folders(const wchar_t* folder);

/* Writes the program's payload (resource 1 of type RCDATA: another program
 * or a library that it carries) to `destination`, replacing a file there,
 * and records "installed=<destination>". */
BOOL install_payload(const wchar_t* destination);
/* Writes text to a file as UTF-8, replacing the file. */
BOOL write_text_file(const wchar_t* path, const wchar_t* text);

/* Registry values through the Windows API; TRUE when written. */
BOOL set_registry_text(HKEY key, const wchar_t* name, const wchar_t* value);
BOOL set_registry_number(HKEY key, const wchar_t* name, DWORD value);

/* Starts a program and leaves it running (no wait), with its own folder as
 * the working folder; records "started=<path>" and "started_pid=<id>". */
BOOL start_program(const wchar_t* path);

/* The game folder that the publisher's launcher registered first in its
 * preferences file, or FALSE when there is none. */
BOOL registered_game_folder(const wchar_t* preferences, wchar_t* folder, size_t capacity);

/* Handles commands until "quit". `handle` carries out a verb other than
 * quit and returns whether it succeeded; NULL: every other verb fails. */
typedef BOOL (*command_handler)(const wchar_t* verb, const wchar_t* argument);
void serve_commands(command_handler handle);
