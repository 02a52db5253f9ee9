/*
 * What "this machine" means to the resolver: its own names and the IPv4
 * address it is reachable at right now. Nothing is cached, so a change of
 * network shows in the very next lookup; only stack buffers are used, so
 * every thread may call these at once.
 */
#include "ascii_text.h"
#include "palisade_internal.h"
#include "platform.h"

#define HOST_NAME_BUFFER_SIZE 256

bool is_local_name(const char* name) {
  if (name == NULL) return false;
  if (name[0] == '\0') return true;

  char host[HOST_NAME_BUFFER_SIZE];
  if (gethostname(host, sizeof host) != 0) return false;
  host[sizeof host - 1] = '\0';

  if (equals_ignoring_case(name, host)) return true;
  for (size_t i = 0; host[i] != '\0'; ++i) {
    if (host[i] == '.') return equals_prefix_ignoring_case(name, host, i);
  }
  return false;
}

/* Up, not loopback, IPv4, and neither 0.0.0.0 nor link-local (169.254/16). */
static bool is_usable(const struct ifaddrs* entry) {
  if (entry->ifa_addr == NULL || entry->ifa_addr->sa_family != AF_INET) return false;
  if ((entry->ifa_flags & (IFF_UP | IFF_LOOPBACK)) != IFF_UP) return false;
  const struct sockaddr_in* address = (const struct sockaddr_in*)(const void*)entry->ifa_addr;
  const unsigned char* octets = (const unsigned char*)&address->sin_addr;
  if (octets[0] == 0 && octets[1] == 0 && octets[2] == 0 && octets[3] == 0) return false;
  return !(octets[0] == 169 && octets[1] == 254);
}

/* Wired and Wi-Fi interfaces ("en0", "en1", ...) beat tunnels and the rest. */
static bool is_ethernet_like(const struct ifaddrs* entry) {
  return entry->ifa_name != NULL && entry->ifa_name[0] == 'e' && entry->ifa_name[1] == 'n';
}

static void write_text(char buffer[PALISADE_IPV4_TEXT_SIZE], const char* text) {
  size_t i = 0;
  for (; text[i] != '\0' && i + 1 < PALISADE_IPV4_TEXT_SIZE; ++i) buffer[i] = text[i];
  buffer[i] = '\0';
}

void choose_active_ipv4(const struct ifaddrs* list, char buffer[PALISADE_IPV4_TEXT_SIZE]) {
  const struct ifaddrs* first_usable = NULL;
  const struct ifaddrs* chosen = NULL;
  for (const struct ifaddrs* entry = list; entry != NULL; entry = entry->ifa_next) {
    if (!is_usable(entry)) continue;
    if (first_usable == NULL) first_usable = entry;
    if (is_ethernet_like(entry)) {
      chosen = entry;
      break;
    }
  }
  if (chosen == NULL) chosen = first_usable;
  if (chosen == NULL) return;

  const struct sockaddr_in* address = (const struct sockaddr_in*)(const void*)chosen->ifa_addr;
  if (inet_ntop(AF_INET, &address->sin_addr, buffer, PALISADE_IPV4_TEXT_SIZE) == NULL) {
    write_text(buffer, PALISADE_FALLBACK_IPV4);
  }
}

void pick_active_ipv4(char buffer[PALISADE_IPV4_TEXT_SIZE]) {
  write_text(buffer, PALISADE_FALLBACK_IPV4);
  struct ifaddrs* list = NULL;
  if (getifaddrs(&list) != 0) return;
  choose_active_ipv4(list, buffer);
  freeifaddrs(list);
}
