// blowfish_test.cpp: the block cipher against the algorithm's published test
// vectors (which also fix the byte order of a block's halves), its key
// length limit, and the padded ECB mode.
#include "common/blowfish.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

std::string FromHex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0x0F]);
  }
  return out;
}

const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Both directions of one block; the hex is the block's bytes in order.
void CheckBlock(std::string_view keyHex, std::string_view plainHex, std::string_view cipherHex) {
  BlowFish cipher;
  ASSERT_TRUE(cipher.SetKey(FromHex(keyHex)));
  const std::string plain = FromHex(plainHex);
  std::string block(8, '\0');
  cipher.EncryptBlock(Bytes(plain), reinterpret_cast<unsigned char*>(block.data()));
  EXPECT_EQ(ToHex(block), cipherHex);
  cipher.DecryptBlock(Bytes(block), reinterpret_cast<unsigned char*>(block.data()));
  EXPECT_EQ(ToHex(block), plainHex);
}

struct Vector {
  std::string_view key, plain, cipher;
};

// The algorithm's published ECB vectors (8-byte keys), in their published
// order; the seventh row repeats the first there as well.
constexpr Vector kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

TEST(BlowFish, PublishedEcbVectors) {
  for (const Vector& v : kEcbVectors) {
    SCOPED_TRACE(std::string(v.key) + " / " + std::string(v.plain));
    CheckBlock(v.key, v.plain, v.cipher);
  }
}

// The published variable-key-length set: plaintext FEDCBA9876543210 under the
// first 1, 2, ... 24 bytes of one key.
TEST(BlowFish, PublishedVariableKeyLengthVectors) {
  constexpr std::string_view kKey = "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677";
  constexpr std::string_view kCiphers[] = {
      "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
      "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
      "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
      "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
      "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
      "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
  };
  for (size_t length = 1; length <= std::size(kCiphers); ++length) {
    SCOPED_TRACE("key length " + std::to_string(length));
    CheckBlock(kKey.substr(0, 2 * length), "FEDCBA9876543210", kCiphers[length - 1]);
  }
}

TEST(BlowFish, UsesOnlyTheFirst56KeyBytes) {
  std::string key;
  for (int i = 0; i < 60; ++i) key.push_back(static_cast<char>(0x11 * (i % 15) + i));
  BlowFish full, cut, shorter;
  ASSERT_TRUE(full.SetKey(key));
  ASSERT_TRUE(cut.SetKey(key.substr(0, 56)));
  ASSERT_TRUE(shorter.SetKey(key.substr(0, 55)));
  const unsigned char plain[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  unsigned char a[8], b[8], c[8];
  full.EncryptBlock(plain, a);
  cut.EncryptBlock(plain, b);
  shorter.EncryptBlock(plain, c);
  EXPECT_EQ(std::string_view(reinterpret_cast<char*>(a), 8),
            std::string_view(reinterpret_cast<char*>(b), 8));
  // ...while the 56th byte still counts.
  EXPECT_NE(std::string_view(reinterpret_cast<char*>(b), 8),
            std::string_view(reinterpret_cast<char*>(c), 8));
}

TEST(BlowFish, RefusesAnEmptyKeyAndStaysUnkeyed) {
  BlowFish cipher;
  EXPECT_FALSE(cipher.SetKey(""));
  std::string out = "untouched";
  EXPECT_FALSE(cipher.Encrypt("hello", out));
  EXPECT_FALSE(cipher.Decrypt(std::string(8, 'x'), out));
  EXPECT_EQ(out, "untouched");
}

TEST(BlowFish, PadsToTheNextMultipleOfEight) {
  struct Case {
    size_t input, output;
  };
  constexpr Case kCases[] = {{0, 8}, {1, 8}, {5, 8}, {7, 8}, {8, 16}, {9, 16}, {16, 24}};
  BlowFish cipher;
  ASSERT_TRUE(cipher.SetKey("key"));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(BlowFish::GetOutputLength(c.input), c.output);
    std::string encrypted;
    ASSERT_TRUE(cipher.Encrypt(std::string(c.input, 'a'), encrypted));
    ASSERT_EQ(encrypted.size(), c.output);
    // The padding is p bytes of value p, block by block in ECB.
    std::string last(8, '\0');
    cipher.DecryptBlock(Bytes(encrypted) + c.output - 8,
                        reinterpret_cast<unsigned char*>(last.data()));
    const size_t pad = c.output - c.input;
    EXPECT_EQ(last.substr(8 - pad), std::string(pad, static_cast<char>(pad)));
    std::string decrypted;
    ASSERT_TRUE(cipher.Decrypt(encrypted, decrypted));
    EXPECT_EQ(decrypted, std::string(c.input, 'a'));
  }
}

TEST(BlowFish, EncryptsBlocksIndependently) {
  BlowFish cipher;
  ASSERT_TRUE(cipher.SetKey("key"));
  std::string encrypted;
  ASSERT_TRUE(cipher.Encrypt("abcdefghabcdefgh", encrypted));
  EXPECT_EQ(encrypted.substr(0, 8), encrypted.substr(8, 8));
}

// A block that decrypts to the given last byte, under key "key".
std::string BlockEndingIn(const BlowFish& cipher, unsigned char last) {
  unsigned char plain[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', last};
  std::string block(8, '\0');
  cipher.EncryptBlock(plain, reinterpret_cast<unsigned char*>(block.data()));
  return block;
}

TEST(BlowFish, DecryptChecksLengthAndLastByte) {
  BlowFish cipher;
  ASSERT_TRUE(cipher.SetKey("key"));
  struct Case {
    const char* name;
    std::string input;
    bool ok;
    std::string plain;
  };
  const Case cases[] = {
      {"empty", "", false, ""},
      {"seven_bytes", std::string(7, 'x'), false, ""},
      {"twelve_bytes", std::string(12, 'x'), false, ""},
      {"pad_0", BlockEndingIn(cipher, 0), false, ""},
      {"pad_9", BlockEndingIn(cipher, 9), false, ""},
      {"pad_255", BlockEndingIn(cipher, 255), false, ""},
      {"pad_1", BlockEndingIn(cipher, 1), true, "abcdefg"},
      // Only the last byte is examined: "bcdefg" need not be padding bytes.
      {"pad_7", BlockEndingIn(cipher, 7), true, "a"},
      {"pad_8", BlockEndingIn(cipher, 8), true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "untouched";
    EXPECT_EQ(cipher.Decrypt(c.input, out), c.ok);
    EXPECT_EQ(out, c.ok ? c.plain : "untouched");
  }
}

}  // namespace
