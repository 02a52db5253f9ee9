#include "basalt/support/url.h"

#include <gtest/gtest.h>

namespace basalt {
namespace {

TEST(Url, ParsesTheParts) {
  auto url = Url::parse("https://user:secret@Config.Lesta.ru:8443/most/config.xml?x=1#top");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->host(), "Config.Lesta.ru");
  EXPECT_EQ(url->user(), "user");
  EXPECT_EQ(url->password(), "secret");
  EXPECT_EQ(url->port(), "8443");
  EXPECT_EQ(url->path(), "/most/config.xml");
  EXPECT_EQ(url->query(), "x=1");
  EXPECT_EQ(url->fragment(), "top");

  auto plain = Url::parse("http://example.com");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->user());
  EXPECT_FALSE(plain->query());
  EXPECT_EQ(plain->path(), "/");
}

TEST(Url, RejectsWhatIsNotAnAbsoluteUrl) {
  for (const char* text : {"", "not a url", "relative/path", "http://exa mple.com/", "https://host:99999/", "::"}) {
    EXPECT_FALSE(Url::parse(text)) << text;
  }
  for (const char* text : {"file:///Volumes/cache/engine.tar.xz", "custom-scheme://host/x", "HTTPS://A.B/c"}) {
    EXPECT_TRUE(Url::parse(text)) << text;
  }
}

TEST(Url, FileUrlsFromPathsAndResolution) {
  auto file = Url::fromPath("/tmp/with space/файл.txt");
  EXPECT_EQ(file.scheme(), "file");
  EXPECT_EQ(file.decodedPath(), "/tmp/with space/файл.txt");
  ASSERT_TRUE(Url::parse(file.text()));

  auto base = Url::parse("https://updates.example.com/feed/");
  ASSERT_TRUE(base);
  EXPECT_EQ(base->resolve("v1/app-update")->text(), "https://updates.example.com/feed/v1/app-update");
  EXPECT_EQ(base->resolve("/root")->text(), "https://updates.example.com/root");

  Url copy = *base;
  EXPECT_EQ(copy, *base);
}

}  // namespace
}  // namespace basalt
