/*
 * execv: when Wine's "wine" loader is started for one of the publisher's
 * programs, the named copy of the loader beside it is started instead, so
 * that each program runs under its own application identity. The argument
 * vector and the environment are passed on unchanged; when the named
 * loader cannot be started the plain "wine" still is.
 */
#include "ascii_text.h"
#include "platform.h"

/* Room for the named loader's path including its NUL; longer is not tried. */
#define LOADER_PATH_BUFFER_SIZE 1024

/* Windows executable (matched ignoring ASCII case) and the file name of
 * its named loader (exact; the runtime patches create these files). */
static const struct {
  const char* program;
  const char* loader;
} named_loaders[] = {
    {"Tanki.exe", "Mir Tankov"},
    {"lgc.exe", "Lesta Game Center"},
    {"Tanki.Most.exe", "most"},
};

/* The text after the last "/" or "\": paths here may come from Windows. */
static const char* last_component(const char* path) {
  const char* component = path;
  for (const char* c = path; *c != '\0'; ++c) {
    if (*c == '/' || *c == '\\') component = c + 1;
  }
  return component;
}

static const char* named_loader_for(const char* program_path) {
  const char* program = last_component(program_path);
  for (size_t i = 0; i < sizeof named_loaders / sizeof named_loaders[0]; ++i) {
    if (equals_ignoring_case(program, named_loaders[i].program)) return named_loaders[i].loader;
  }
  return NULL;
}

PALISADE_EXPORT int execv(const char* path, char* const argv[]) {
  char** environment = palisade_environment();
  /* A null path or vector is the system's to reject, not ours to read. */
  if (path == NULL || argv == NULL || argv[0] == NULL || argv[1] == NULL) return execve(path, argv, environment);

  const char* wine = last_component(path);
  if (!text_equals(wine, "wine")) return execve(path, argv, environment);
  const char* loader = named_loader_for(argv[1]);
  if (loader == NULL) return execve(path, argv, environment);

  size_t directory_length = (size_t)(wine - path);
  size_t loader_length = text_length(loader);
  if (directory_length + loader_length + 1 > LOADER_PATH_BUFFER_SIZE) return execve(path, argv, environment);

  char loader_path[LOADER_PATH_BUFFER_SIZE];
  for (size_t i = 0; i < directory_length; ++i) loader_path[i] = path[i];
  for (size_t i = 0; i <= loader_length; ++i) loader_path[directory_length + i] = loader[i];

  execve(loader_path, argv, environment);
  return execve(path, argv, environment);
}
