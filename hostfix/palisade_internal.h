/*
 * Functions shared between libpalisade's source files. They are hidden in
 * the macOS build; the Linux build leaves them visible so that the tests
 * can call them directly.
 */
#pragma once

#include "platform.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Room for a dotted IPv4 address and its NUL. */
#define PALISADE_IPV4_TEXT_SIZE 16
/* The address a local name resolves to when no interface offers one. */
#define PALISADE_FALLBACK_IPV4 "127.0.0.1"

/* True for the empty name and for this machine's host name or its first
 * label, ignoring ASCII case; false for null or when the host name cannot
 * be read. */
bool is_local_name(const char* name);

/* Writes the machine's active IPv4 address, or the fallback, into buffer. */
void pick_active_ipv4(char buffer[PALISADE_IPV4_TEXT_SIZE]);

/* The selection rule of pick_active_ipv4 over a given interface list:
 * writes the chosen address into buffer and leaves buffer alone when no
 * entry is usable. */
void choose_active_ipv4(const struct ifaddrs* list, char buffer[PALISADE_IPV4_TEXT_SIZE]);

#ifdef __cplusplus
}
#endif
