// The two rules that decide what a PC/SC reader's card is, on the library's
// own code: which ATR is a contactless card's, and which answer to GET DATA
// is a card number; and how a reader's name goes into a read's record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "preadcard/card_answer.h"
#include "preadcard/read_info.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(CardAnswer, ContactlessAtr) {
    struct Case {
        const char *what;
        Bytes atr;
        bool contactless;
    };
    // The accepted forms share 3B, 8x, 80, 01. The low half of the second byte counts the
    // historical bytes: 8F announces 15, which makes 4 + 15 + 1 for TCK = 20 bytes in the MIFARE
    // Classic case. The near misses change one of the four leading bytes or cut the ATR short.
    const Case cases[] = {
        {"the shortest contactless form, no historical bytes", {0x3B, 0x80, 0x80, 0x01}, true},
        {"MIFARE Classic 1K, the longest form (15 historical bytes and TCK)",
         {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00,
          0x03, 0x06, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x6A},
         true},
        {"an ISO/IEC 14443-4 card",
         {0x3B, 0x88, 0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0x33, 0x81, 0x81, 0x00, 0x3A},
         true},
        {"a TPM's virtual smart card",
         {0x3B, 0x8D, 0x01, 0x80, 0xFB, 0xA0, 0x00, 0x00, 0x03, 0x97, 0x42, 0x54, 0x46, 0x59, 0x03,
          0x01, 0xC8},
         false},
        {"a security key (YubiKey 5 CCID)",
         {0x3B, 0xFD, 0x13, 0x00, 0x00, 0x81, 0x31, 0xFE, 0x15, 0x80, 0x73, 0xC0,
          0x21, 0xC0, 0x57, 0x59, 0x75, 0x62, 0x69, 0x4B, 0x65, 0x79, 0x40},
         false},
        {"a contact card with TA1 (a bank card)",
         {0x3B, 0x6E, 0x00, 0x00, 0x80, 0x31, 0x80, 0x66},
         false},
        {"inverse convention", {0x3F, 0x80, 0x80, 0x01}, false},
        {"TD1 announcing another protocol", {0x3B, 0x80, 0x81, 0x01}, false},
        {"TD2 other than 01", {0x3B, 0x80, 0x80, 0x02}, false},
        {"cut after TD1", {0x3B, 0x8F, 0x80}, false},
        {"TS alone", {0x3B}, false},
        {"no ATR at all", {}, false},
    };
    // For the empty ATR data() may be null, so the length has to be checked before a byte is read.
    for (const Case &c : cases) {
        EXPECT_EQ(preadcard::IsContactlessAtr(c.atr.data(), c.atr.size()), c.contactless) << c.what;
    }
}

TEST(CardAnswer, GetDataAnswer) {
    // status_ok and number are separate because a card can answer properly and still give no card
    // number; value is compared only where number is true.
    struct Case {
        const char *what;
        Bytes answer;
        bool status_ok;
        bool number;
        uint32_t value;
    };
    // The last two bytes are the status and those before them the UID, whose first byte is the
    // least significant: 04 A2 1B C3 becomes C31BA204. A seven-byte UID, a first byte of 08, four
    // zeros or no UID at all keep status_ok but make no number. A single byte is too short to hold
    // a status.
    const Case cases[] = {
        {"four bytes and 90 00", {0x04, 0xA2, 0x1B, 0xC3, 0x90, 0x00}, true, true, 0xC31BA204},
        {"seven bytes", {0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x90, 0x00}, true, false, 0},
        {"a random ID", {0x08, 0xA2, 0x1B, 0xC3, 0x90, 0x00}, true, false, 0},
        {"all zero", {0x00, 0x00, 0x00, 0x00, 0x90, 0x00}, true, false, 0},
        {"6A 81", {0x6A, 0x81}, false, false, 0},
        {"four bytes and 63 00", {0x04, 0xA2, 0x1B, 0xC3, 0x63, 0x00}, false, false, 0},
        {"90 00 alone", {0x90, 0x00}, true, false, 0},
        {"one byte", {0x90}, false, false, 0},
        {"nothing", {}, false, false, 0},
    };
    for (const Case &c : cases) {
        const preadcard::GetDataAnswer parsed =
            preadcard::ParseGetDataAnswer(c.answer.data(), c.answer.size());
        EXPECT_EQ(parsed.status_ok, c.status_ok) << c.what;
        // Only number or no number is checked here; which refusal the verdict names is not
        // compared.
        EXPECT_EQ(parsed.verdict == preadcard::UidVerdict::kNumber, c.number) << c.what;
        if (c.number) {
            EXPECT_EQ(parsed.number, c.value) << c.what;
        }
    }
}

}  // namespace

namespace {

// The reader's name in PreadcardCardInfo's 256 bytes: whole when it fits,
// otherwise cut before the character that would not fit whole, and always
// terminated inside the field.
TEST(CardAnswer, ReaderNameIsCutAtACharacterBoundary) {
    struct Case {
        const char *what;
        std::string name;
        size_t kept;  // bytes before the NUL
    };
    const std::string e_acute = "\xC3\xA9", zhong = "\xE4\xB8\xAD", emoji = "\xF0\x9F\x98\x80";
    // The field has 256 bytes, one of them for the NUL, so 255 remain for text. With 253 letters a
    // two-byte character ends exactly at 255 and stays, while a three-byte one would end at 256
    // and is dropped whole, leaving 253.
    const Case cases[] = {
        {"255 bytes fit whole", std::string(255, 'a'), 255},
        {"256 bytes: the last byte goes", std::string(256, 'a'), 255},
        {"a long name", std::string(1000, 'a'), 255},
        {"a two-byte character that fits to the last byte", std::string(253, 'a') + e_acute, 255},
        {"a two-byte character one byte short", std::string(254, 'a') + e_acute, 254},
        {"a three-byte character two bytes short", std::string(254, 'a') + zhong, 254},
        {"a three-byte character one byte short", std::string(253, 'a') + zhong, 253},
        {"a four-byte character three bytes short", std::string(252, 'a') + emoji + "b", 252},
        {"Chinese to the end",
         std::string(2, 'a') +
             [&] {
                 // After the two letters, 84 characters of three bytes reach 2 + 252 = 254; the
                 // 85th would end at 257, so 254 bytes are kept.
                 std::string text;
                 for (int i = 0; i < 100; ++i)
                     text += zhong;
                 return text;
             }(),
         254},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        char field[256];
        // The filling leaves no zero behind, so strlen can stop inside the field only at a NUL
        // that CopyUtf8 wrote itself.
        std::memset(field, 'x', sizeof(field));
        preadcard::CopyUtf8(c.name, field, sizeof(field));
        EXPECT_EQ(std::strlen(field), c.kept);
        // The length alone would not show wrong bytes, so the text is compared with the start of
        // the name too.
        EXPECT_EQ(std::string(field), c.name.substr(0, c.kept));
    }
}

}  // namespace
