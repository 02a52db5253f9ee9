#include "stand_in.h"

#include <shlobj.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

enum { kLongPath = 32768 };

/* Filled by own_path on first use and reused after that; an empty first character means it has not
   been filled yet. */
static wchar_t self_path[kLongPath];
/* Set by record_start to the own path plus ".record"; record opens it afresh for every line. */
static wchar_t record_path[kLongPath];
/* Set by record_start to the own path plus ".command"; serve_commands polls it, reads it and
   deletes it. */
static wchar_t command_path[kLongPath];

const wchar_t* own_path(void) {
  if (self_path[0] == L'\0') GetModuleFileNameW(NULL, self_path, kLongPath);
  return self_path;
}

void own_folder(wchar_t* folder, size_t capacity) {
  /* capacity must be at least 1. At most capacity - 1 characters are copied and the terminator is
     written by hand, because wcsncpy writes none when the source fills the count. Cutting at the
     last backslash turns C:\Dir\a.exe into C:\Dir; a path with no backslash stays whole. */
  wcsncpy(folder, own_path(), capacity - 1);
  folder[capacity - 1] = L'\0';
  wchar_t* slash = wcsrchr(folder, L'\\');
  if (slash != NULL) *slash = L'\0';
}

/* Wide text as UTF-8 in a buffer the caller frees. */
static char* utf8(const wchar_t* text) {
  /* With no output buffer and length -1, the call returns the size in bytes including the trailing
     null. */
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
  /* At least one byte is asked for, so the empty-string fallback below has room even when the size
     query failed. */
  char* bytes = HeapAlloc(GetProcessHeap(), 0, (SIZE_T)(size > 0 ? size : 1));
  /* Any failed conversion leaves an empty string rather than NULL, so callers pass the result to
     strlen and HeapFree without checking it. */
  if (size <= 0 || WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, size, NULL, NULL) <= 0) bytes[0] = '\0';
  return bytes;
}

static BOOL write_bytes(HANDLE file, const char* bytes, DWORD size) {
  DWORD written = 0;
  return WriteFile(file, bytes, size, &written, NULL) && written == size;
}

/* Each line is appended with its own open and close, so a reader outside
 * Wine sees it at once and whole. */
void record(const wchar_t* key, const wchar_t* value) {
  /* FILE_APPEND_DATA puts every write at the end of the file. OPEN_ALWAYS creates the file for the
     first line after record_start deleted it. The sharing flags let a test read or remove the
     record while this handle is open. */
  HANDLE file = CreateFileW(record_path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return;
  char* key_bytes = utf8(key);
  char* value_bytes = utf8(value);
  /* The line goes out in four pieces, key, "=", value and newline, e.g. pid=1234. */
  write_bytes(file, key_bytes, (DWORD)strlen(key_bytes));
  write_bytes(file, "=", 1);
  write_bytes(file, value_bytes, (DWORD)strlen(value_bytes));
  write_bytes(file, "\n", 1);
  HeapFree(GetProcessHeap(), 0, key_bytes);
  HeapFree(GetProcessHeap(), 0, value_bytes);
  CloseHandle(file);
}

void record_number(const wchar_t* key, unsigned long value) {
  wchar_t text[32];
  swprintf(text, 32, L"%lu", value);
  record(key, text);
}

OSVERSIONINFOW windows_version(void) {
  typedef LONG(WINAPI * RtlGetVersionFunction)(OSVERSIONINFOW*);
  OSVERSIONINFOW version = {.dwOSVersionInfoSize = sizeof version};
  RtlGetVersionFunction get_version =
      (RtlGetVersionFunction)(void (*)(void))GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion");
  /* If ntdll has no such export, only the size field is set and the version numbers stay zero, so
     record_start writes 0.0.0. */
  if (get_version != NULL) get_version(&version);
  return version;
}

void record_start(int argc, wchar_t** argv) {
  /* Both side files are named by appending to the full executable path, e.g. C:\Dir\a.exe.record
     and C:\Dir\a.exe.command. */
  swprintf(record_path, kLongPath, L"%ls.record", own_path());
  swprintf(command_path, kLongPath, L"%ls.command", own_path());
  /* Deleting both starts a fresh record and drops a command left from an earlier run, which
     serve_commands would otherwise carry out at once. */
  DeleteFileW(record_path);
  DeleteFileW(command_path);
  /* The order is pid, then one argv[i] line per argument, then windows_version, which tests wait
     for as the sign that start-up is finished. */
  record_number(L"pid", GetCurrentProcessId());
  for (int i = 0; i < argc; ++i) {
    wchar_t key[32];
    swprintf(key, 32, L"argv[%d]", i);
    record(key, argv[i]);
  }
  OSVERSIONINFOW version = windows_version();
  wchar_t text[64];
  swprintf(text, 64, L"%lu.%lu.%lu", version.dwMajorVersion, version.dwMinorVersion, version.dwBuildNumber);
  record(L"windows_version", text);
}

int record_exit(int code) {
  /* A negative code is recorded through its unsigned long conversion, so -1 shows as a large
     number. */
  record_number(L"exit", (unsigned long)code);
  return code;
}

BOOL known_folder(REFKNOWNFOLDERID id, const wchar_t* below, wchar_t* path, size_t capacity) {
  wchar_t* folder = NULL;
  /* The shell allocates folder, and it is freed below whatever swprintf returns. */
  if (FAILED(SHGetKnownFolderPath(id, 0, NULL, &folder))) return FALSE;
  /* C:\Program Files with below Dir\app gives C:\Program Files\Dir\app. swprintf returns a
     negative count when the result does not fit, and that becomes FALSE. */
  int length =
      below != NULL ? swprintf(path, capacity, L"%ls\\%ls", folder, below) : swprintf(path, capacity, L"%ls", folder);
  CoTaskMemFree(folder);
  return length > 0;
}

BOOL create_folders(const wchar_t* folder) {
  int result = SHCreateDirectoryExW(NULL, folder, NULL);
  /* An existing folder also counts as success, so the call can be repeated for the same folder. */
  return result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS;
}

BOOL write_text_file(const wchar_t* path, const wchar_t* text) {
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  char* bytes = utf8(text);
  BOOL written = write_bytes(file, bytes, (DWORD)strlen(bytes));
  HeapFree(GetProcessHeap(), 0, bytes);
  /* CloseHandle runs even after a failed write, and TRUE needs both steps to succeed. */
  return CloseHandle(file) && written;
}

BOOL install_payload(const wchar_t* destination) {
  HRSRC resource = FindResourceW(NULL, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  HGLOBAL loaded = resource != NULL ? LoadResource(NULL, resource) : NULL;
  const char* bytes = loaded != NULL ? LockResource(loaded) : NULL;
  /* A resource that is missing, or that cannot be loaded or locked, gives FALSE before any file is
     created. */
  if (bytes == NULL) return FALSE;
  HANDLE file = CreateFileW(destination, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  BOOL written = write_bytes(file, bytes, SizeofResource(NULL, resource));
  if (!CloseHandle(file) || !written) return FALSE;
  /* installed= is recorded only after the file has been written whole and closed. */
  record(L"installed", destination);
  return TRUE;
}

BOOL set_registry_text(HKEY key, const wchar_t* name, const wchar_t* value) {
  /* The REG_SZ size is in bytes and counts the null: L"abc" gives (3 + 1) * 2 = 8. */
  DWORD size = (DWORD)((wcslen(value) + 1) * sizeof(wchar_t));
  return RegSetValueExW(key, name, 0, REG_SZ, (const BYTE*)value, size) == ERROR_SUCCESS;
}

BOOL set_registry_number(HKEY key, const wchar_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, (const BYTE*)&value, sizeof value) == ERROR_SUCCESS;
}

BOOL start_program(const wchar_t* path) {
  wchar_t command_line[kLongPath];
  wchar_t folder[kLongPath];
  /* The path is quoted so that the child's argv[0] is the whole path even when it has spaces. */
  swprintf(command_line, kLongPath, L"\"%ls\"", path);
  wcsncpy(folder, path, kLongPath - 1);
  folder[kLongPath - 1] = L'\0';
  wchar_t* slash = wcsrchr(folder, L'\\');
  if (slash != NULL) *slash = L'\0';

  STARTUPINFOW startup = {.cb = sizeof startup};
  PROCESS_INFORMATION process;
  /* No handles are inherited and nothing waits for the child, so it keeps running after this
     returns. */
  if (!CreateProcessW(path, command_line, NULL, NULL, FALSE, 0, NULL, folder, &startup, &process)) return FALSE;
  record(L"started", path);
  record_number(L"started_pid", process.dwProcessId);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return TRUE;
}

/* The whole file as wide text, or NULL; the caller frees it. */
static wchar_t* read_utf8_file(const wchar_t* path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return NULL;
  DWORD size = GetFileSize(file, NULL);
  char* bytes = HeapAlloc(GetProcessHeap(), 0, size + 1);
  DWORD read = 0;
  /* A size query or read that fails or falls short gives NULL. */
  BOOL ok = size != INVALID_FILE_SIZE && ReadFile(file, bytes, size, &read, NULL) && read == size;
  CloseHandle(file);
  wchar_t* text = NULL;
  if (ok) {
    /* The bytes are null-terminated by hand so the conversion with length -1 stops at the end of
       the file, and length counts the wide terminator. */
    bytes[size] = '\0';
    int length = MultiByteToWideChar(CP_UTF8, 0, bytes, -1, NULL, 0);
    text = HeapAlloc(GetProcessHeap(), 0, (SIZE_T)length * sizeof(wchar_t));
    MultiByteToWideChar(CP_UTF8, 0, bytes, -1, text, length);
  }
  HeapFree(GetProcessHeap(), 0, bytes);
  return text;
}

BOOL registered_game_folder(const wchar_t* preferences, wchar_t* folder, size_t capacity) {
  wchar_t* text = read_utf8_file(preferences);
  if (text == NULL) return FALSE;
  /* Only the first <working_dir> element counts. Its closing tag is searched for after the opening
     one, so an earlier stray closing tag is ignored. */
  const wchar_t* start = wcsstr(text, L"<working_dir>");
  const wchar_t* end = start != NULL ? wcsstr(start, L"</working_dir>") : NULL;
  BOOL found = FALSE;
  if (end != NULL) {
    start += wcslen(L"<working_dir>");
    size_t length = (size_t)(end - start);
    /* An empty element gives FALSE, and so does one that does not fit in capacity together with
       its terminator: 10 characters need a capacity of 11. */
    if (length > 0 && length < capacity) {
      wmemcpy(folder, start, length);
      folder[length] = L'\0';
      found = TRUE;
    }
  }
  HeapFree(GetProcessHeap(), 0, text);
  return found;
}

void serve_commands(command_handler handle) {
  for (;;) {
    wchar_t* line = read_utf8_file(command_path);
    if (line == NULL) {
      /* Until a command file appears, the file is polled every 50 ms. */
      Sleep(50);
      continue;
    }
    /* The file is deleted before the command runs, so the next poll does not repeat it. */
    DeleteFileW(command_path);
    /* Only the first line counts: the first carriage return or newline, or else the end, becomes
       the terminator. */
    line[wcscspn(line, L"\r\n")] = L'\0';
    record(L"command", line);
    /* The first space splits verb from argument: "install-game C:\My Games" gives install-game and
       "C:\My Games". With no space, the handler gets an empty argument. */
    wchar_t* argument = wcschr(line, L' ');
    if (argument != NULL) *argument++ = L'\0';
    BOOL quit = wcscmp(line, L"quit") == 0;
    /* quit counts as done without calling the handler; with a NULL handler every other verb counts
       as failed. */
    BOOL done = quit || (handle != NULL && handle(line, argument != NULL ? argument : L""));
    record(done ? L"done" : L"failed", line);
    HeapFree(GetProcessHeap(), 0, line);
    if (quit) return;
  }
}
