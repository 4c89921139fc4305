#include "modules/core/secrets/SealedBlob.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

const QByteArray kKey = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + 3);
    return bytes;
}

class SealedRoundTrip : public ::testing::TestWithParam<int>
{
};

TEST_P(SealedRoundTrip, OpensToThePlaintextInTheDocumentedLayout)
{
    const QByteArray plaintext = pattern(GetParam());
    const QByteArray blob = sealed::seal(kKey, plaintext);

    ASSERT_EQ(blob.size(), plaintext.size() + 29);
    EXPECT_EQ(blob.at(0), char(0x01));
    const auto opened = sealed::unseal(kKey, blob);
    ASSERT_TRUE(opened.has_value()) << "an empty plaintext must open to an empty string, not to nothing";
    EXPECT_EQ(*opened, plaintext);
    if (plaintext.size() >= 15) {
        EXPECT_FALSE(blob.contains(plaintext)) << "the plaintext must not appear in the blob";
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SealedRoundTrip, ::testing::Values(0, 1, 15, 16, 17, 1000));

TEST(SealedBlob, EverySealingHasAFreshNonce)
{
    const QByteArray plaintext("srt passphrase");
    const QByteArray first = sealed::seal(kKey, plaintext);
    const QByteArray second = sealed::seal(kKey, plaintext);

    EXPECT_NE(first.mid(1, 12), second.mid(1, 12));
    EXPECT_NE(first, second);
    EXPECT_EQ(sealed::unseal(kKey, first), plaintext);
    EXPECT_EQ(sealed::unseal(kKey, second), plaintext);
}

// Version byte, nonce, ciphertext and tag are all covered by the tag.
TEST(SealedBlob, AnyFlippedBitFailsToOpen)
{
    const QByteArray blob = sealed::seal(kKey, QByteArray("a secret worth keeping"));
    for (int index = 0; index < blob.size(); ++index) {
        for (int bit = 0; bit < 8; ++bit) {
            QByteArray damaged = blob;
            damaged[index] = char(damaged.at(index) ^ (1 << bit));
            EXPECT_FALSE(sealed::unseal(kKey, damaged).has_value()) << "byte " << index << " bit " << bit;
        }
    }
}

TEST(SealedBlob, AnotherKeyFailsToOpen)
{
    const QByteArray blob = sealed::seal(kKey, QByteArray("value"));
    QByteArray other = kKey;
    other[31] = char(other.at(31) ^ 0x01);

    EXPECT_FALSE(sealed::unseal(other, blob).has_value());
    EXPECT_FALSE(sealed::unseal(sealed::randomBytes(32), blob).has_value());
}

TEST(SealedBlob, TruncatedOrExtendedBlobsFailToOpen)
{
    const QByteArray blob = sealed::seal(kKey, QByteArray("value"));
    for (int size = 0; size < blob.size(); ++size)
        EXPECT_FALSE(sealed::unseal(kKey, blob.left(size)).has_value()) << "first " << size << " bytes";
    EXPECT_FALSE(sealed::unseal(kKey, blob + QByteArray(1, '\0')).has_value());
}

TEST(SealedBlob, OpensBlobsUpTo65536Bytes)
{
    const QByteArray largest = sealed::seal(kKey, pattern(65536 - 29));
    const QByteArray tooLarge = sealed::seal(kKey, pattern(65537 - 29));
    ASSERT_EQ(largest.size(), 65536);
    ASSERT_EQ(tooLarge.size(), 65537);

    EXPECT_TRUE(sealed::unseal(kKey, largest).has_value());
    EXPECT_FALSE(sealed::unseal(kKey, tooLarge).has_value());
}

TEST(SealedBlob, KeysOfTheWrongLengthAreRefused)
{
    const QByteArray blob = sealed::seal(kKey, QByteArray("value"));
    for (const int length : {0, 31, 33}) {
        const QByteArray key = kKey.leftJustified(length, 'x', true);
        try {
            sealed::seal(key, QByteArray("value"));
            ADD_FAILURE() << "sealing under a " << length << "-byte key did not throw";
        } catch (const std::invalid_argument &error) {
            EXPECT_EQ(std::string(error.what()), "sealed::seal: key must be 32 bytes");
        }
        EXPECT_FALSE(sealed::unseal(key, blob).has_value()) << length << "-byte key";
    }
}

TEST(SealedBlob, RandomBytes)
{
    EXPECT_TRUE(sealed::randomBytes(0).isEmpty());
    EXPECT_EQ(sealed::randomBytes(32).size(), 32);
    EXPECT_NE(sealed::randomBytes(32), sealed::randomBytes(32));
    try {
        sealed::randomBytes(-1);
        ADD_FAILURE() << "a negative count did not throw";
    } catch (const std::invalid_argument &error) {
        EXPECT_EQ(std::string(error.what()), "randomBytes: negative size");
    }
}

} // namespace
