// text_cipher_test.cpp: Base64 with its lenient decoding, and the encrypted
// text end to end: EncryptData -> DecryptData round trips, a known answer
// through the whole stack, and every way a received text can be bad.
#include "common/text_cipher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/blowfish.h"

namespace {

using namespace std::string_literals;

struct Base64Case {
  const char* name;
  std::string bytes;
  std::string text;
};

TEST(Base64Encoder, EncodesAndDecodesStandardText) {
  // RFC 4648 section 10, then both ends of the alphabet.
  const Base64Case cases[] = {
      {"f", "f", "Zg=="},
      {"fo", "fo", "Zm8="},
      {"foo", "foo", "Zm9v"},
      {"foob", "foob", "Zm9vYg=="},
      {"fooba", "fooba", "Zm9vYmE="},
      {"foobar", "foobar", "Zm9vYmFy"},
      {"nul_and_high", "\x00\xFF\xFE"s, "AP/+"},
      {"plus_slash", "\xFB\xFF", "+/8="},
  };
  for (const Base64Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Base64Encoder::Encode(c.bytes), c.text);
    std::string out;
    ASSERT_TRUE(Base64Encoder::Decode(c.text, out));
    EXPECT_EQ(out, c.bytes);
  }
  EXPECT_EQ(Base64Encoder::Encode(""), "");
}

// What senders may rely on: nothing fails to decode, odd characters are 63.
TEST(Base64Encoder, DecodesLeniently) {
  const Base64Case cases[] = {
      // A position past the end counts as "A", so a short group still yields
      // three bytes; 4k+1 characters yield 3k+3 bytes.
      {"one_char", "d\0\0"s, "Z"},
      {"two_chars", "f\0\0"s, "Zg"},
      {"five_chars", "foo`\0\0"s, "Zm9vY"},
      // Outside the alphabet: the value 63, the same as "/".
      {"blank_as_slash", "fo\x7F", "Zm9 "},
      {"nul_as_slash", "fo\x7F", "Zm9\0"s},
      {"bare_plus_arrives_as_blank", "\xFF\xFF", " /8="},
      // A line break is a character too, and shifts every later group.
      {"line_break", "foo\xFD\x89\x85\xC8\0\0"s, "Zm9v\nYmFy"},
      // "=" is 63 as well; it only drops the byte its position controls.
      {"equals_first", "\xFC\0\0"s, "=AAA"},
      {"equals_third_only", "f\xC0", "Zg=A"},
      {"padding_mid_text", "ff", "Zg==Zg=="},
  };
  for (const Base64Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "untouched";
    ASSERT_TRUE(Base64Encoder::Decode(c.text, out));
    EXPECT_EQ(out, c.bytes);
  }
  std::string out = "untouched";
  EXPECT_FALSE(Base64Encoder::Decode("", out));
  EXPECT_EQ(out, "untouched");
}

TEST(Base64Encoder, RoundTripsEveryTwoByteString) {
  for (int i = 0; i < 65536; ++i) {
    const std::string bytes{static_cast<char>(i >> 8), static_cast<char>(i & 0xFF)};
    std::string out;
    ASSERT_TRUE(Base64Encoder::Decode(Base64Encoder::Encode(bytes), out));
    ASSERT_EQ(out, bytes) << i;
  }
}

std::string FromHex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

std::string Decoded(const std::string& text) {
  std::string out;
  EXPECT_TRUE(Base64Encoder::Decode(text, out));
  return out;
}

// The Base64 of the given blocks encrypted under `key`, unpadded: lets a test
// choose exactly what the receiver decrypts.
std::string EncryptRaw(std::string_view key, std::string blocks) {
  BlowFish cipher;
  EXPECT_TRUE(cipher.SetKey(key));
  auto* b = reinterpret_cast<unsigned char*>(blocks.data());
  for (size_t i = 0; i + 8 <= blocks.size(); i += 8) cipher.EncryptBlock(b + i, b + i);
  return Base64Encoder::Encode(blocks);
}

TEST(TextCipher, KnownAnswerThroughTheWholeStack) {
  // The published vector: key FEDCBA9876543210, block 0123456789ABCDEF.
  std::string text;
  ASSERT_TRUE(EncryptData(FromHex("FEDCBA9876543210"), FromHex("0123456789ABCDEF"), text));
  const std::string bytes = Decoded(text);
  ASSERT_EQ(bytes.size(), 16u);
  EXPECT_EQ(bytes.substr(0, 8), FromHex("0ACEAB0FC6A0A28D"));

  // "hello" travels as one block: hello 03 03 03.
  ASSERT_TRUE(EncryptData("console key", "hello", text));
  EXPECT_EQ(text, EncryptRaw("console key", "hello\3\3\3"));
  EXPECT_EQ(text.size(), 12u);
  std::string plain;
  ASSERT_TRUE(DecryptData("console key", text, plain));
  EXPECT_EQ(plain, "hello");
}

TEST(TextCipher, RoundTripsEveryLengthUpTo40) {
  const std::string keys[] = {"k", "console key", std::string(56, 'K'), "\x01\xFF\x80 key"};
  for (const std::string& key : keys) {
    for (size_t length = 0; length <= 40; ++length) {
      std::string text, binary;
      for (size_t i = 0; i < length; ++i) {
        text.push_back(static_cast<char>('a' + i % 26));
        binary.push_back(static_cast<char>(1 + (i * 37) % 255));  // no NUL
      }
      for (const std::string& plain : {text, binary}) {
        SCOPED_TRACE("key size " + std::to_string(key.size()) + ", length " +
                     std::to_string(length));
        std::string encrypted, decrypted = "junk";
        ASSERT_TRUE(EncryptData(key, plain, encrypted));
        const size_t blocks = length / 8 + 1;
        EXPECT_EQ(encrypted.size(), (blocks * 8 + 2) / 3 * 4);  // one line, "=" padded
        ASSERT_TRUE(DecryptData(key, encrypted, decrypted));
        EXPECT_EQ(decrypted, plain);
      }
    }
  }
}

TEST(TextCipher, KeyIsACStringOfAtMost56Bytes) {
  std::string longKey;
  for (int i = 0; i < 60; ++i) longKey.push_back(static_cast<char>('A' + i));
  std::string text, out;
  ASSERT_TRUE(EncryptData(longKey.substr(0, 56), "payload", text));
  ASSERT_TRUE(DecryptData(longKey, text, out));
  EXPECT_EQ(out, "payload");

  ASSERT_TRUE(EncryptData("key\0ignored"s, "payload", text));
  ASSERT_TRUE(DecryptData("key", text, out));
  EXPECT_EQ(out, "payload");
}

TEST(TextCipher, PlaintextStopsAtItsFirstNul) {
  std::string text, out;
  ASSERT_TRUE(EncryptData("key", "ab\0cd"s, text));
  ASSERT_TRUE(DecryptData("key", text, out));
  EXPECT_EQ(out, "ab");
}

TEST(TextCipher, EmptyTextIsAnEmptyPlaintext) {
  std::string out = "junk";
  EXPECT_TRUE(DecryptData("key", "", out));
  EXPECT_EQ(out, "");
}

TEST(TextCipher, RejectsBadTextAndLeavesTheOutputAlone) {
  const std::string key = "console key";
  std::string good;
  ASSERT_TRUE(EncryptData(key, "abcdefghijklmno", good));  // 16 bytes, 24 characters
  struct Case {
    const char* name;
    std::string key, text;
  };
  const Case cases[] = {
      {"empty_key", "", good},
      {"empty_key_empty_text", "", ""},
      {"key_starting_with_nul", "\0key"s, good},
      {"twelve_bytes", key, Base64Encoder::Encode(std::string(12, 'x'))},
      {"truncated_one_char", key, good.substr(0, good.size() - 1)},
      {"truncated_one_group", key, good.substr(0, good.size() - 4)},
      // The first block alone ends in "h", not a padding count.
      {"first_block_only", key, Base64Encoder::Encode(Decoded(good).substr(0, 8))},
      {"last_byte_0", key, EncryptRaw(key, "abcdefg\0"s)},
      {"last_byte_9", key, EncryptRaw(key, "abcdefg\x09")},
      {"last_byte_255", key, EncryptRaw(key, "abcdefg\xFF")},
      {"padding_of_16", key, EncryptRaw(key, std::string(16, '\x10'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "untouched";
    EXPECT_FALSE(DecryptData(c.key, c.text, out));
    EXPECT_EQ(out, "untouched");
  }
  std::string out = "untouched";
  EXPECT_FALSE(DecryptData(static_cast<const char*>(nullptr), good, out));
  EXPECT_EQ(out, "untouched");
}

TEST(TextCipher, WrongKeyNeverYieldsThePlaintext) {
  const std::string plain = "<Request><Name>x</Name></Request>";
  std::string text;
  ASSERT_TRUE(EncryptData("right key", plain, text));
  int failed = 0;
  for (int i = 0; i < 64; ++i) {
    std::string out;
    const bool ok = DecryptData("wrong key " + std::to_string(i), text, out);
    EXPECT_FALSE(ok && out == plain) << i;
    failed += ok ? 0 : 1;
  }
  // A wrong key ends in a valid count only by chance (8 in 256).
  EXPECT_GT(failed, 48);
}

// The decoder completes a last short group with "A"; texts of 4k+1
// characters decode to 3k+3 bytes, which an output sized at 3n/4+2 bytes
// cannot hold. Whatever they decrypt to, it is what the completed text gives.
TEST(TextCipher, ShortLastGroupDecryptsAsItsCompletedForm) {
  std::string text;
  ASSERT_TRUE(EncryptData("key", std::string(20, 'z'), text));  // 24 bytes, 32 characters
  const std::string shortText = text.substr(0, 29);
  std::string a = "untouched", b = "untouched";
  EXPECT_EQ(DecryptData("key", shortText, a), DecryptData("key", shortText + "AAA", b));
  EXPECT_EQ(a, b);
  // Blanks are slashes all the way through.
  EXPECT_EQ(DecryptData("key", std::string(32, ' '), a),
            DecryptData("key", std::string(32, '/'), b));
  EXPECT_EQ(a, b);
}

TEST(TextCipher, ArbitraryTextNeverCrashes) {
  uint32_t state = 12345;
  for (size_t length = 0; length < 200; ++length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) {
      state = state * 1103515245u + 12345u;
      text.push_back(static_cast<char>(state >> 24));
    }
    std::string out;
    if (DecryptData("key", text, out)) {
      EXPECT_LE(out.size(), length);
    }
  }
}

}  // namespace
