/*
 * getaddrinfo and gethostbyname: a lookup of this machine's own name is
 * answered with its active address; every other lookup, and any substituted
 * lookup that fails, goes to the system resolver unchanged. The system
 * functions are found through dlopen of the system library, because this
 * library's own definitions shadow them for the modules linked against it.
 */
#include "palisade_internal.h"
#include "platform.h"

typedef int (*getaddrinfo_function)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
typedef struct hostent* (*gethostbyname_function)(const char*);

static pthread_once_t resolver_once = PTHREAD_ONCE_INIT;
static getaddrinfo_function system_getaddrinfo;
static gethostbyname_function system_gethostbyname;

/* ISO C has no conversion from an object pointer to a function pointer;
 * a union carries dlsym's answer across. */
union symbol_address {
  void* object;
  getaddrinfo_function getaddrinfo;
  gethostbyname_function gethostbyname;
};

/* Run once per process. The handle stays open for the life of the process. */
static void load_system_resolver(void) {
  void* system = dlopen(PALISADE_SYSTEM_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
  if (system == NULL) return;
  union symbol_address found = {.object = dlsym(system, "getaddrinfo")};
  system_getaddrinfo = found.getaddrinfo;
  found.object = dlsym(system, "gethostbyname");
  system_gethostbyname = found.gethostbyname;
}

PALISADE_EXPORT int getaddrinfo(const char* restrict node, const char* restrict service,
                                const struct addrinfo* restrict hints, struct addrinfo** restrict res) {
  pthread_once(&resolver_once, load_system_resolver);
  if (system_getaddrinfo == NULL) return EAI_SYSTEM;

  if (is_local_name(node)) {
    char active[PALISADE_IPV4_TEXT_SIZE];
    const char* substitute = NULL;
    int family = hints == NULL ? AF_UNSPEC : hints->ai_family;
    if (family == AF_UNSPEC || family == AF_INET) {
      pick_active_ipv4(active);
      substitute = active;
    } else if (family == AF_INET6) {
      substitute = "::1";
    }
    if (substitute != NULL && system_getaddrinfo(substitute, service, hints, res) == 0) return 0;
  }
  return system_getaddrinfo(node, service, hints, res);
}

PALISADE_EXPORT struct hostent* gethostbyname(const char* name) {
  pthread_once(&resolver_once, load_system_resolver);
  if (system_gethostbyname == NULL) return NULL;

  if (is_local_name(name)) {
    char active[PALISADE_IPV4_TEXT_SIZE];
    pick_active_ipv4(active);
    struct hostent* entry = system_gethostbyname(active);
    if (entry != NULL) return entry;
  }
  return system_gethostbyname(name);
}
