/*
 * The one place where the two builds of libpalisade differ.
 *
 * The deliverable is a macOS dylib, cross-built here without any macOS SDK,
 * so for that build this header declares the few C library types, constants
 * and functions the library uses, with macOS's layout and values. The Linux
 * build, which exists to test the behaviour in real processes, takes the
 * same names from the C library's own headers. Every other source file is
 * identical for both builds.
 */
#pragma once

#include <stdbool.h>
#include <stddef.h>

#if defined(__APPLE__)

#include <stdint.h>

typedef uint32_t socklen_t;
typedef uint8_t sa_family_t;

/* BSD socket addresses start with a length byte, and sa_family_t is one byte. */
struct sockaddr {
  uint8_t sa_len;
  sa_family_t sa_family;
  char sa_data[14];
};

struct in_addr {
  uint32_t s_addr;
};

struct sockaddr_in {
  uint8_t sin_len;
  sa_family_t sin_family;
  uint16_t sin_port;
  struct in_addr sin_addr;
  char sin_zero[8];
};

/* macOS puts ai_canonname before ai_addr; Linux has them the other way round. */
struct addrinfo {
  int ai_flags;
  int ai_family;
  int ai_socktype;
  int ai_protocol;
  socklen_t ai_addrlen;
  char* ai_canonname;
  struct sockaddr* ai_addr;
  struct addrinfo* ai_next;
};

/* Only ever handed through from the system resolver. */
struct hostent;

struct ifaddrs {
  struct ifaddrs* ifa_next;
  char* ifa_name;
  unsigned int ifa_flags;
  struct sockaddr* ifa_addr;
  struct sockaddr* ifa_netmask;
  struct sockaddr* ifa_dstaddr;
  void* ifa_data;
};

_Static_assert(sizeof(struct sockaddr_in) == 16 && offsetof(struct sockaddr_in, sin_addr) == 4,
               "BSD sockaddr_in layout");
_Static_assert(offsetof(struct addrinfo, ai_family) == 4 && offsetof(struct addrinfo, ai_addr) == 32,
               "macOS addrinfo layout");
_Static_assert(offsetof(struct ifaddrs, ifa_addr) == 24, "ifaddrs layout");

typedef struct {
  long signature;
  char opaque[8];
} pthread_once_t;
#define PTHREAD_ONCE_INIT \
  {                       \
    0x30B1BCBA, { 0 }     \
  }

#define AF_UNSPEC 0
#define AF_INET 2
#define AF_INET6 30
#define IFF_UP 0x1
#define IFF_LOOPBACK 0x8
#define EAI_SYSTEM 11
#define RTLD_LAZY 0x1
#define RTLD_LOCAL 0x4

void* dlopen(const char* path, int mode);
void* dlsym(void* handle, const char* symbol);
int pthread_once(pthread_once_t* once, void (*initialise)(void));
int gethostname(char* name, size_t length);
int getifaddrs(struct ifaddrs** list);
void freeifaddrs(struct ifaddrs* list);
const char* inet_ntop(int family, const void* source, char* destination, socklen_t size);
int execve(const char* path, char* const argv[], char* const envp[]);
char*** _NSGetEnviron(void);

int getaddrinfo(const char* restrict node, const char* restrict service, const struct addrinfo* restrict hints,
                struct addrinfo** restrict res);
struct hostent* gethostbyname(const char* name);
int execv(const char* path, char* const argv[]);

#define PALISADE_SYSTEM_LIBRARY "/usr/lib/libSystem.B.dylib"

/* A dylib has no `environ` of its own; dyld hands out the process's. */
static inline char** palisade_environment(void) { return *_NSGetEnviron(); }

#else /* Linux, for the behaviour tests */

#include <arpa/inet.h>
#include <dlfcn.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
/* glibc declares execv's arguments nonnull, which would let the compiler
 * drop this library's null checks; macOS's declaration has no such promise.
 * Its declaration is moved aside and replaced by one without it. */
#define execv palisade_glibc_execv
#include <unistd.h>
#undef execv
int execv(const char* path, char* const argv[]);

extern char** environ;

/* The tests build a second copy that points here at a missing library. */
#ifndef PALISADE_SYSTEM_LIBRARY
#define PALISADE_SYSTEM_LIBRARY "libc.so.6"
#endif

static inline char** palisade_environment(void) { return environ; }

#endif

/* The three replaced functions are the library's only exports. */
#define PALISADE_EXPORT __attribute__((visibility("default")))
