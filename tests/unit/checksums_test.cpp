// checksums_test.cpp: MD5 against the RFC 1321 test suite, CRC-32 against
// its check values, both over buffers fed in pieces that straddle the
// 64-byte block and over files read in 1024-byte blocks, checked against
// Python's hashlib and zlib.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/crc32.h"
#include "platform/md5.h"
#include "tests/support/console_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

struct Vector {
  std::string data;
  const char* md5;
};

TEST(ChecksumsTest, Md5Rfc1321Suite) {
  const std::vector<Vector> suite = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {[] {
         std::string eighty;
         for (int i = 0; i < 8; ++i) eighty += "1234567890";
         return eighty;
       }(),
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Vector& v : suite) {
    EXPECT_EQ(platform::Md5Hex(platform::Md5OfBuffer(v.data.data(), v.data.size())), v.md5)
        << v.data;
    // The same bytes in pieces of every size up to 70, so every piece ends
    // somewhere else in the block.
    for (size_t piece = 1; piece <= 70; ++piece) {
      platform::Md5 md5;
      for (size_t at = 0; at < v.data.size(); at += piece)
        md5.Update(v.data.data() + at, std::min(piece, v.data.size() - at));
      md5.Final();
      ASSERT_EQ(platform::Md5Hex(md5.Digest()), v.md5) << v.data << " in pieces of " << piece;
    }
  }
}

TEST(ChecksumsTest, Crc32CheckValues) {
  const struct {
    std::string data;
    uint32_t crc;
  } cases[] = {{"", 0}, {"abc", 0x352441c2}, {"123456789", 0xcbf43926}};
  for (const auto& c : cases) {
    EXPECT_EQ(platform::Crc32(0, c.data.data(), c.data.size()), c.crc) << c.data;
    if (c.data.size() > 1) {
      EXPECT_EQ(platform::Crc32(platform::Crc32(0, c.data.data(), 1), c.data.data() + 1,
                                c.data.size() - 1),
                c.crc)
          << "continued: " << c.data;
    }
  }
}

TEST(ChecksumsTest, FilesAgreeWithPython) {
  testsupport::TempDir dir;
  // Sizes around the 64-byte block, the 56-byte padding edge and the
  // 1024-byte read block.
  for (const size_t size : {0, 3, 55, 56, 64, 1023, 1024, 1025, 5000}) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919 + size) & 0xFF);
    const std::string path = dir.path() + "f" + std::to_string(size);
    std::ofstream(path, std::ios::binary) << bytes;
    platform::Md5Digest digest;
    uint32_t crc = 0;
    ASSERT_TRUE(platform::Md5OfFile(path, &digest));
    ASSERT_TRUE(platform::Crc32OfFile(path, &crc));
    char crcHex[9];
    std::snprintf(crcHex, sizeof crcHex, "%08x", crc);
    const testsupport::RunResult python =
        testsupport::RunProgram("/usr/bin/env",
                                {"python3", "-c",
                                 "import sys,zlib,hashlib\nb=open(sys.argv[1],'rb').read()\n"
                                 "print('%08x'%zlib.crc32(b), hashlib.md5(b).hexdigest(), end='')",
                                 path},
                                {});
    EXPECT_EQ(std::string(crcHex) + " " + platform::Md5Hex(digest), python.out) << size;
  }
  platform::Md5Digest digest;
  uint32_t crc = 0;
  EXPECT_FALSE(platform::Md5OfFile(dir.path() + "missing", &digest));
  EXPECT_FALSE(platform::Crc32OfFile(dir.path() + "missing", &crc));
  EXPECT_FALSE(platform::Md5OfFile(dir.path(), &digest)) << "a directory cannot be read";
}

}  // namespace
