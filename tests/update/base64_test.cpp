#include "basalt/update/base64.h"

#include <gtest/gtest.h>

#include "release_signer.h"

namespace {

using basalt::base64::decodeStrict;

TEST(StrictBase64, DecodesWhatAnEncoderWrites) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  // Every length modulo 3, so that every padding form appears.
  for (size_t length : {0u, 1u, 2u, 3u, 32u, 64u, 256u}) {
    const std::string original = bytes.substr(0, length);
    EXPECT_EQ(decodeStrict(updatetest::base64(original)), original) << length;
  }
}

TEST(StrictBase64, RefusesEverythingElse) {
  const char* refused[] = {
      "Zm9v\n",        // line break
      "Zm9v YmFy",     // space
      "\tZm9v",        // tab
      "Zm9",           // length not a multiple of 4
      "Zg",            // missing padding
      "Zg=",           // short padding
      "Z===",          // too much padding
      "Zg==Zm9v",      // padding before the end
      "Zm=v",          // padding inside a group
      "Zh==",          // unused bits set
      "Zm9=",          // unused bits set
      "-_8=",          // URL-safe alphabet
      "Zm9v\xd0\x96",  // a non-ASCII character
      "====",
  };
  for (const char* text : refused) EXPECT_FALSE(decodeStrict(text)) << text;
}

}  // namespace
