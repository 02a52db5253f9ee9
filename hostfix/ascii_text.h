/*
 * Tiny string helpers. The library imports nothing from the C library
 * beyond what it replaces or strictly needs, so these are written out.
 */
#pragma once

#include <stdbool.h>
#include <stddef.h>

static inline size_t text_length(const char* text) {
  size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

static inline bool text_equals(const char* text, const char* reference) {
  size_t i = 0;
  for (; reference[i] != '\0'; ++i) {
    if (text[i] != reference[i]) return false;
  }
  return text[i] == '\0';
}

static inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

/* True when `text` is exactly the first `length` characters of `reference`,
 * ignoring ASCII case. `reference` must hold at least `length` characters. */
static inline bool equals_prefix_ignoring_case(const char* text, const char* reference, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (ascii_lower(text[i]) != ascii_lower(reference[i])) return false;
  }
  return text[length] == '\0';
}

static inline bool equals_ignoring_case(const char* text, const char* reference) {
  return equals_prefix_ignoring_case(text, reference, text_length(reference));
}
